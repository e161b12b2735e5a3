// Keeps the interface library non-empty before any backend-neutral source exists.
