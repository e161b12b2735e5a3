package server

import (
	"encoding/json"
	"net/http"
	"strings"
)

// The hosted workspace takes either Authorization form everywhere. This one is stricter, so
// that a client that sends the wrong form to a path fails here instead of in production:
// the bare token under /api/collections/, "Bearer " and the token under /v1/.
func authorizationFault(path, authorization string) string {
	switch {
	case strings.HasPrefix(path, "/api/collections/"):
		if len(authorization) >= 7 && strings.EqualFold(authorization[:7], "Bearer ") {
			return "Record requests take the bare session token in Authorization, without \"Bearer \"."
		}
	case strings.HasPrefix(path, "/v1/"):
		if authorization != "" && (!strings.HasPrefix(authorization, "Bearer ") || len(authorization) == len("Bearer ")) {
			return "Workspace requests take \"Bearer \" and the session token in Authorization."
		}
	}
	return ""
}

func strictAuthorization(next http.Handler) http.Handler {
	return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		if msg := authorizationFault(r.URL.Path, r.Header.Get("Authorization")); msg != "" {
			writeAPIError(w, http.StatusUnauthorized, msg)
			return
		}
		next.ServeHTTP(w, r)
	})
}

// writeAPIError answers in the record API's error shape.
func writeAPIError(w http.ResponseWriter, status int, message string) {
	body, _ := json.Marshal(map[string]any{"data": map[string]any{}, "message": message, "status": status})
	w.Header().Set("Content-Type", "application/json")
	w.WriteHeader(status)
	_, _ = w.Write(body)
}
