/*
 * Creates a card in a chosen board and list. It checks the draft's title and ids, then asks for
 * the list's card with the highest position so the new one can be placed one step past it. It
 * posts the record, and only after the server returns the new id does it remember the board and
 * list as the last destination in the shell config.
 */
#include "src/palette/create_card.h"

#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/palette/limits.h"
#include "src/palette/workspace_client.h"

namespace kestrova {

double next_card_position(const nlohmann::json& top_card_reply) {
    double highest = 0.0;
    if (top_card_reply.is_object()) {
        const auto items = top_card_reply.find("items");
        if (items != top_card_reply.end() && items->is_array() && !items->empty() && items->front().is_object()) {
            const auto position = items->front().find("position");
            if (position != items->front().end() && position->is_number()) {
                highest = position->get<double>();
            }
        }
    }
    // With no card in the list, or none with a numeric position, the base is 0, so the new card
    // gets CARD_POSITION_STEP. A top position p gives p + CARD_POSITION_STEP.
    return highest + CARD_POSITION_STEP;
}

Result<nlohmann::json> palette_create_card(host::CredentialStore& credentials, Shell& shell, const CardDraft& draft) {
    const auto title = checked_draft_title(draft.title, draft.description);
    if (!title) {
        return title.failure();
    }
    // Both ids are checked before any request. Only after this is the list id placed inside the
    // filter below.
    if (!is_record_id(draft.board) || !is_record_id(draft.list)) {
        return make_error("invalid destination");
    }

    const WorkspaceAccess access = workspace_access(credentials, shell);
    // Sorted by -position with one record per page, the first item is the list's
    // highest-positioned card, and only its position is asked for.
    auto top = list_collection_records(
        access, "cards",
        {{"perPage", "1"}, {"sort", "-position"}, {"fields", "position"}, {"filter", "list=\"" + draft.list + "\""}});
    if (!top) {
        return top.failure();
    }
    const double position = next_card_position(*top);

    auto session = workspace_session(access);
    if (!session) {
        return session.failure();
    }
    http::Request request = workspace_request(*session, "POST", "/api/collections/cards/records", AuthForm::Bare);
    // The description is sent trimmed of white space. The title sent is the checked one, not
    // draft.title as given.
    request.body = http::JsonBody{{{"board", draft.board},
                                   {"description", std::string(text::trim_white_space(draft.description))},
                                   {"list", draft.list},
                                   {"position", position},
                                   {"title", std::string(*title)}}};
    auto created =
        send_for_json(access, request, {"card create failed", "card create failed", "card create response invalid"});
    if (!created) {
        return created.failure();
    }
    const auto id = created->is_object() ? created->find("id") : created->end();
    if (!created->is_object() || id == created->end() || !id->is_string()) {
        return make_error("card create response missing id");
    }

    // The update writes the destination into the shared config and returns a clone, and that clone
    // is what gets saved. The save runs only when the shell has a config store.
    ShellConfig saved = app_state(shell).config.update([&draft](ShellConfig& config) {
        config.last_board = draft.board;
        config.last_list = draft.list;
        return clone_shell_config(config);
    });
    // The card exists on the server whatever happens here; a failed save keeps the change in
    // memory for the next one.
    if (auto store = shell.config_store.get()) {
        (void)save_shell_config(*store, saved);
    }
    return nlohmann::json{{"board", draft.board}, {"id", *id}};
}

}  // namespace kestrova
