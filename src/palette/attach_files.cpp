/*
 * Attaches local files to a workspace card. Each path is opened, checked and streamed as a
 * multipart upload to the files endpoint, and the file id that comes back is collected. The first
 * image whose upload succeeds and whose cover-image POST answers 2xx becomes the card's cover.
 * Once the loop ends, the card's current file ids are read and a PATCH sends them with the new ids
 * appended. One path's failure is recorded by name and the loop goes on, but a failed session,
 * card read or PATCH fails the whole call. Every request of one call uses the same session.
 */
#include "src/palette/attach_files.h"

#include "src/palette/file_commands.h"
#include "src/palette/file_types.h"
#include "src/palette/stash.h"
#include "support/text/utf8.h"

namespace kestrova {
namespace {

// One file's form: a single part "file" read from disk as it is sent.
http::MultipartForm file_form(std::string_view name, const http::FileContent& content) {
    // The part's MIME type comes from mime_for_name on the upload name, not from the file's bytes.
    return http::MultipartForm{{http::FormPart{"file", std::string(name), std::string(mime_for_name(name)), content}}};
}

// Uploads one file: its id on the workspace, or the text it fails with.
Result<std::string> upload(const WorkspaceAccess& access, const WorkspaceSession& session, std::string_view name,
                           const http::FileContent& content) {
    // The id is read from the reply's `file` object. Transport, status and JSON failures come back
    // from send_for_json with the texts given here.
    http::Request request = workspace_request(session, "POST", "/v1/files/", AuthForm::Bearer);
    request.body = file_form(name, content);
    auto reply = send_for_json(access, request, {"upload failed", "upload failed", "upload response invalid"});
    if (!reply) {
        return reply.failure();
    }
    // Each check guards the next: find runs only on an object, and `at` runs only once `file` is
    // an object holding an `id`.
    const auto file = reply->is_object() ? reply->find("file") : reply->end();
    if (!reply->is_object() || file == reply->end() || !file->is_object() || !file->contains("id") ||
        !file->at("id").is_string()) {
        return make_error("upload response missing file id");
    }
    return file->at("id").get<std::string>();
}

// The card's current file ids. A reply that is not a 2xx is no card: taking it for one
// without files would drop the card's files with the PATCH.
Result<std::vector<std::string>> read_card_files(const WorkspaceAccess& access, const WorkspaceSession& session,
                                                 const std::string& card_path) {
    // The body is parsed before the status is checked. A non-2xx reply whose body is not JSON
    // therefore reports "card read invalid" rather than a status error.
    const auto response = access.http->send(workspace_request(session, "GET", card_path, AuthForm::Bearer));
    if (!response) {
        return make_error(step_error("card read failed", response.error()));
    }
    auto reply = response->json();
    if (!reply) {
        return make_error(step_error("card read invalid", reply.error()));
    }
    if (!response->is_success()) {
        return make_error(step_status_error("card read failed", response->status()));
    }
    const auto card = reply->is_object() ? reply->find("card") : reply->end();
    if (!reply->is_object() || card == reply->end() || !card->is_object() || !card->contains("files")) {
        // A 2xx card without a `files` member counts as a card with no files, so the PATCH then
        // sends only the new ids.
        return std::vector<std::string>{};
    }
    return card_file_ids(card->at("files"));
}

// The file to upload, checked through the descriptor it is then sent from. The file is read
// from disk while it is sent, never held in memory whole.
Result<http::FileContent> open_upload(std::string_view path) {
    auto file = open_path_for_reading(path);
    if (!file) {
        return file.failure();
    }
    if (!file->regular) {
        return make_error("not a file");
    }
    // Files above UPLOAD_MAX_BYTES are refused before any request is sent. A file of exactly that
    // size passes.
    if (file->size > UPLOAD_MAX_BYTES) {
        return make_error("larger than 50 MB");
    }
    return http::FileContent::adopt(std::move(file->descriptor), file->size);
}

}  // namespace

std::vector<std::string> card_file_ids(const nlohmann::json& files) {
    std::vector<std::string> ids;
    // A `files` value that is not an array yields no ids. Non-string entries inside an array are
    // skipped, keeping the order of the rest.
    if (!files.is_array()) {
        return ids;
    }
    for (const auto& entry : files) {
        if (entry.is_string()) {
            ids.push_back(entry.get<std::string>());
        }
    }
    return ids;
}

std::string upload_name(std::string_view path) {
    const auto component = last_component(path);
    // A path with no last component is sent as "file". Invalid UTF-8 bytes are replaced so that
    // the name can go into JSON and the form.
    return component ? text::to_valid_utf8(*component) : std::string("file");
}

Result<nlohmann::json> attach_files_to_card(const WorkspaceAccess& access, std::string_view card_id,
                                            const std::vector<std::string>& paths,
                                            const std::optional<std::filesystem::path>& stash) {
    if (!is_record_id(card_id)) {
        return make_error("invalid card");
    }
    auto session = workspace_session(access);
    if (!session) {
        return session.failure();
    }
    const std::string card_path = "/v1/cards/" + std::string(card_id);

    nlohmann::json attached = nlohmann::json::array();
    nlohmann::json failed = nlohmann::json::array();
    std::vector<std::string> new_ids;
    bool cover = false;
    // Paths are handled one at a time, in order. The `attached` and `failed` lists keep that
    // order, and new_ids keeps it as well.
    for (const auto& path : paths) {
        const std::string name = upload_name(path);
        const auto fail = [&failed, &name](std::string error) {
            failed.push_back(nlohmann::json{{"error", std::move(error)}, {"name", name}});
        };
        auto content = open_upload(path);
        if (!content) {
            fail(content.error());
            continue;
        }
        auto uploaded = upload(access, *session, name, *content);
        if (!uploaded) {
            fail(uploaded.error());
            continue;
        }
        new_ids.push_back(std::move(*uploaded));
        attached.push_back(name);

        // Only a 2xx makes the cover; anything else leaves it to the next image.
        if (!cover && is_image_extension(name)) {
            // The cover is sent from the same FileContent as the upload. A failed cover request
            // never makes the path fail.
            http::Request request = workspace_request(*session, "POST", card_path + "/cover-image", AuthForm::Bearer);
            request.body = file_form(name, *content);
            const auto reply = access.http->send(request);
            cover = reply && reply->is_success();
        }
        // Only a path that uploaded reaches this point, so a stash file whose open or upload
        // failed stays where it is.
        if (stash) {
            remove_if_stash_file(path, *stash);
        }
    }
    // When nothing uploaded, the card is neither read nor patched. `cover` is false here because
    // the cover is only tried after an upload.
    if (new_ids.empty()) {
        return nlohmann::json{{"attached", std::move(attached)}, {"cover", false}, {"failed", std::move(failed)}};
    }

    auto files = read_card_files(access, *session, card_path);
    if (!files) {
        return files.failure();
    }
    // New ids go after the existing ones, and duplicates are not removed. For example, existing
    // [a] plus new [b, c] sends {"files": [a, b, c]}. If the PATCH fails, only its failure is
    // returned, without the attached and failed lists.
    files->insert(files->end(), new_ids.begin(), new_ids.end());
    http::Request request = workspace_request(*session, "PATCH", card_path, AuthForm::Bearer);
    request.body = http::JsonBody{nlohmann::json{{"files", *files}}};
    if (auto patched = send_for_status(access, request, {"attach failed", "attach failed", "attach failed"});
        !patched) {
        return patched.failure();
    }
    return nlohmann::json{{"attached", std::move(attached)}, {"cover", cover}, {"failed", std::move(failed)}};
}

Result<nlohmann::json> palette_attach_files(host::CredentialStore& credentials, Shell& shell, std::string_view card_id,
                                            const std::vector<std::string>& paths) {
    auto stash = stash_dir();
    // When stash_dir yields nothing, no stash folder is passed, and no path goes to
    // remove_if_stash_file.
    return attach_files_to_card(workspace_access(credentials, shell), card_id, paths,
                                stash ? std::optional<std::filesystem::path>(*stash) : std::nullopt);
}

}  // namespace kestrova
