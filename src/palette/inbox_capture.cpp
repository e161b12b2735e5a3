/*
 * Checks an inbox draft, sends it as one POST to the workspace's inbox capture endpoint, and
 * reduces the reply to the new card's id and its inbox board. Every check on the draft runs before
 * the workspace session is opened: the title, the description length, the link count and each
 * link.
 */
#include "src/palette/inbox_capture.h"

#include "src/palette/limits.h"
#include "src/palette/workspace_client.h"
#include "support/text/utf8.h"

namespace kestrova {

Result<nlohmann::json> inbox_link_value(const InboxLink& link) {
    const std::string url(text::trim_white_space(link.url));
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        return make_error("links must be absolute http(s) URLs: " + text::excerpt(url));
    }
    return nlohmann::json{{"title", std::string(text::trim_white_space(link.title))}, {"url", url}};
}

Result<nlohmann::json> palette_capture_inbox(host::CredentialStore& credentials, Shell& shell,
                                             const InboxDraft& draft) {
    const auto title = checked_draft_title(draft.title, draft.description);
    if (!title) {
        return title.failure();
    }
    // The number in the message is written out and must change along with INBOX_LINKS_MAX.
    if (draft.links.size() > INBOX_LINKS_MAX) {
        return make_error("at most 20 links per capture");
    }
    nlohmann::json body{{"description", std::string(text::trim_white_space(draft.description))},
                        {"title", std::string(*title)}};
    // No links member is sent at all when the draft has none.
    if (!draft.links.empty()) {
        nlohmann::json links = nlohmann::json::array();
        for (const auto& link : draft.links) {
            auto value = inbox_link_value(link);
            if (!value) {
                return value.failure();
            }
            links.push_back(std::move(*value));
        }
        body["links"] = std::move(links);
    }

    const WorkspaceAccess access = workspace_access(credentials, shell);
    auto session = workspace_session(access);
    if (!session) {
        return session.failure();
    }
    http::Request request = workspace_request(*session, "POST", "/v1/inbox/capture", AuthForm::Bearer);
    request.body = http::JsonBody{std::move(body)};
    auto reply = send_for_json(access, request,
                               {"inbox capture failed", "inbox capture failed", "inbox capture response invalid"});
    if (!reply) {
        return reply.failure();
    }
    const auto card = reply->is_object() ? reply->find("card") : reply->end();
    // A reply that is not an object, has no card, or has a card id that is not a string is an
    // error, whatever else it holds.
    const bool has_id = reply->is_object() && card != reply->end() && card->is_object() && card->contains("id") &&
                        card->at("id").is_string();
    if (!has_id) {
        return make_error("inbox capture response missing card id");
    }
    // A missing or non-string inbox.board_id is not an error; board stays empty.
    std::string board;
    if (const auto inbox = reply->find("inbox"); inbox != reply->end() && inbox->is_object()) {
        if (const auto board_id = inbox->find("board_id"); board_id != inbox->end() && board_id->is_string()) {
            board = board_id->get<std::string>();
        }
    }
    return nlohmann::json{{"board", std::move(board)}, {"id", card->at("id")}, {"inbox", true}};
}

}  // namespace kestrova
