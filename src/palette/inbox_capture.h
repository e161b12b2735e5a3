#pragma once

// Quick capture into the user's inbox on the workspace: a title, a description and up to 20
// links, in one request. Nothing local changes.

#include "host/credential_store.h"
#include "src/core/shell.h"
#include "src/palette/records.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace kestrova {

inline constexpr std::size_t INBOX_LINKS_MAX = 20;

// {title, url}, both trimmed; the URL must begin with "http://" or "https://", else
// "links must be absolute http(s) URLs: {trimmed URL}".
Result<nlohmann::json> inbox_link_value(const InboxLink& link);

// {board, id, inbox: true}: the new card's id and its inbox board ("" when the reply has
// none). The draft is checked whole before the workspace or the token is read.
Result<nlohmann::json> palette_capture_inbox(host::CredentialStore& credentials, Shell& shell, const InboxDraft& draft);

}  // namespace kestrova
