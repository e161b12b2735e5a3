package server

import (
	"encoding/json"
	"errors"
	"net/http"
	"strconv"
	"strings"

	"github.com/pocketbase/dbx"
	"github.com/pocketbase/pocketbase/apis"
	"github.com/pocketbase/pocketbase/core"
	"github.com/pocketbase/pocketbase/tools/filesystem"
	"github.com/pocketbase/pocketbase/tools/router"
)

const (
	titleMaxBytes       = 300
	descriptionMaxBytes = 10000
	inboxLinksMax       = 20
	searchPerPageMax    = 50
	searchPerPageCount  = 10
	cardPositionStep    = 1000
	// Room for the multipart framing around a file of the largest size.
	uploadBodyMax = UploadMaxBytes + 1<<20
)

var searchTypes = map[string]struct{ collection, filter string }{
	"cards":  {"cards", `board.members.id ?= {:uid} && (title ~ {:q} || description ~ {:q})`},
	"boards": {"boards", `members.id ?= {:uid} && name ~ {:q}`},
	"notes":  {"notes", `board.members.id ?= {:uid} && title ~ {:q}`},
}

func bindV1Routes(r *router.Router[*core.RequestEvent]) {
	g := r.Group("/v1")
	g.Bind(apis.RequireAuth("users"))
	g.GET("/search", handleSearch)
	g.POST("/inbox/capture", handleInboxCapture)
	g.POST("/files/{$}", handleFileUpload).Bind(apis.BodyLimit(uploadBodyMax))
	g.POST("/cards/{id}/cover-image", handleCoverImage).Bind(apis.BodyLimit(uploadBodyMax))
	g.GET("/cards/{id}", handleGetCard)
	g.PATCH("/cards/{id}", handlePatchCard)
}

func handleSearch(e *core.RequestEvent) error {
	query := e.Request.URL.Query()
	q := strings.TrimSpace(query.Get("q"))
	if q == "" || len(q) > titleMaxBytes {
		return e.BadRequestError("The search text q must be 1-300 bytes.", nil)
	}
	types := query.Get("types")
	if types == "" {
		types = "cards,boards,notes"
	}
	perPage := searchPerPageCount
	if raw := query.Get("per_page"); raw != "" {
		n, err := strconv.Atoi(raw)
		if err != nil || n < 1 || n > searchPerPageMax {
			return e.BadRequestError("per_page must be a whole number from 1 to 50.", nil)
		}
		perPage = n
	}
	results := map[string]any{}
	for _, t := range strings.Split(types, ",") {
		t = strings.TrimSpace(t)
		spec, ok := searchTypes[t]
		if !ok {
			return e.BadRequestError("Unknown search type "+strconv.Quote(t)+".", nil)
		}
		records, err := e.App.FindRecordsByFilter(spec.collection, spec.filter, "-updated", perPage, 0,
			dbx.Params{"uid": e.Auth.Id, "q": q})
		if err != nil {
			return e.InternalServerError("Search failed.", err)
		}
		results[t] = map[string]any{"items": records, "page": 1, "perPage": perPage}
	}
	return e.JSON(http.StatusOK, map[string]any{"query": q, "results": results})
}

// decodeObject reads a JSON object body; any other body is bad input.
func decodeObject(e *core.RequestEvent) (map[string]json.RawMessage, error) {
	var body map[string]json.RawMessage
	if err := json.NewDecoder(e.Request.Body).Decode(&body); err != nil || body == nil {
		return nil, e.BadRequestError("The body must be a JSON object.", nil)
	}
	return body, nil
}

func stringField(raw json.RawMessage, name string) (string, error) {
	var s string
	if isNull(raw) || json.Unmarshal(raw, &s) != nil {
		return "", errors.New(name + " must be a string.")
	}
	return s, nil
}

// isNull tells JSON null apart, which decoding into a Go value would accept silently.
func isNull(raw json.RawMessage) bool {
	return strings.TrimSpace(string(raw)) == "null"
}

type inboxLink struct {
	Title string `json:"title"`
	URL   string `json:"url"`
}

func parseLinks(raw json.RawMessage) ([]inboxLink, error) {
	var items []json.RawMessage
	if err := json.Unmarshal(raw, &items); err != nil {
		return nil, errors.New("links must be an array.")
	}
	if len(items) > inboxLinksMax {
		return nil, errors.New("At most 20 links per capture.")
	}
	links := make([]inboxLink, 0, len(items))
	for _, item := range items {
		var fields map[string]json.RawMessage
		if err := json.Unmarshal(item, &fields); err != nil || fields == nil {
			return nil, errors.New("Each link must be an object.")
		}
		rawURL, ok := fields["url"]
		if !ok {
			return nil, errors.New("Each link needs a url.")
		}
		url, err := stringField(rawURL, "url")
		if err != nil {
			return nil, err
		}
		url = strings.TrimSpace(url)
		if !strings.HasPrefix(url, "http://") && !strings.HasPrefix(url, "https://") {
			return nil, errors.New("Links must be absolute http(s) URLs.")
		}
		title := ""
		if rawTitle, ok := fields["title"]; ok {
			if title, err = stringField(rawTitle, "title"); err != nil {
				return nil, err
			}
		}
		links = append(links, inboxLink{Title: strings.TrimSpace(title), URL: url})
	}
	return links, nil
}

func handleInboxCapture(e *core.RequestEvent) error {
	body, err := decodeObject(e)
	if err != nil {
		return err
	}
	rawTitle, ok := body["title"]
	if !ok {
		return e.BadRequestError("title is required.", nil)
	}
	title, err := stringField(rawTitle, "title")
	if err != nil {
		return e.BadRequestError(err.Error(), nil)
	}
	title = strings.TrimSpace(title)
	if title == "" || len(title) > titleMaxBytes {
		return e.BadRequestError("title must be 1-300 bytes.", nil)
	}
	description := ""
	if raw, ok := body["description"]; ok {
		if description, err = stringField(raw, "description"); err != nil {
			return e.BadRequestError(err.Error(), nil)
		}
	}
	if len(description) > descriptionMaxBytes {
		return e.BadRequestError("description is too long.", nil)
	}
	links := []inboxLink{}
	if raw, ok := body["links"]; ok {
		if links, err = parseLinks(raw); err != nil {
			return e.BadRequestError(err.Error(), nil)
		}
	}

	inbox, err := e.App.FindFirstRecordByFilter("boards", `kind = "inbox" && members.id ?= {:uid}`, dbx.Params{"uid": e.Auth.Id})
	if err != nil {
		return e.NotFoundError("This workspace has no inbox for you.", nil)
	}
	listID := ""
	if lists, err := e.App.FindRecordsByFilter("lists", "board = {:board}", "index", 1, 0, dbx.Params{"board": inbox.Id}); err == nil && len(lists) > 0 {
		listID = lists[0].Id
	}
	cards, err := e.App.FindCollectionByNameOrId("cards")
	if err != nil {
		return e.InternalServerError("", err)
	}
	card := core.NewRecord(cards)
	card.Set("title", title)
	card.Set("description", strings.TrimSpace(description))
	card.Set("board", inbox.Id)
	card.Set("list", listID)
	card.Set("position", nextPosition(e.App, inbox.Id, listID))
	card.Set("links", links)
	if err := e.App.Save(card); err != nil {
		return e.BadRequestError("Could not capture the item.", err)
	}
	return e.JSON(http.StatusOK, map[string]any{
		"card":  card,
		"inbox": map[string]any{"board_id": inbox.Id, "list_id": listID},
	})
}

func nextPosition(app core.App, boardID, listID string) float64 {
	top, err := app.FindRecordsByFilter("cards", "board = {:board} && list = {:list}", "-position", 1, 0,
		dbx.Params{"board": boardID, "list": listID})
	if err != nil || len(top) == 0 {
		return cardPositionStep
	}
	return top[0].GetFloat("position") + cardPositionStep
}

// uploadedFile reads the single "file" part of a multipart request.
func uploadedFile(e *core.RequestEvent) (*filesystem.File, string, error) {
	files, err := e.FindUploadedFiles("file")
	switch {
	case errors.Is(err, apis.ErrRequestEntityTooLarge):
		return nil, "", apis.ErrRequestEntityTooLarge
	case errors.Is(err, http.ErrMissingFile):
		return nil, "", e.BadRequestError(`The form needs a file part named "file".`, nil)
	case err != nil:
		return nil, "", e.BadRequestError("The body must be a multipart form.", nil)
	case len(files) != 1:
		return nil, "", e.BadRequestError(`The form must hold exactly one part named "file".`, nil)
	}
	if files[0].Size > UploadMaxBytes {
		return nil, "", e.Error(http.StatusRequestEntityTooLarge, "The file is larger than 50 MiB.", nil)
	}
	contentType := e.Request.MultipartForm.File["file"][0].Header.Get("Content-Type")
	if contentType == "" {
		contentType = "application/octet-stream"
	}
	return files[0], contentType, nil
}

func handleFileUpload(e *core.RequestEvent) error {
	file, contentType, err := uploadedFile(e)
	if err != nil {
		return err
	}
	collection, err := e.App.FindCollectionByNameOrId("files")
	if err != nil {
		return e.InternalServerError("", err)
	}
	record := core.NewRecord(collection)
	record.Set("file", file)
	record.Set("name", file.OriginalName)
	record.Set("mime", contentType)
	record.Set("size", file.Size)
	record.Set("owner", e.Auth.Id)
	if err := e.App.Save(record); err != nil {
		return e.BadRequestError("Could not store the file.", err)
	}
	return e.JSON(http.StatusOK, map[string]any{"file": record})
}

// findCard gives the card named in the path when the signed-in user is a member of its board.
func findCard(e *core.RequestEvent) (*core.Record, error) {
	card, err := e.App.FindRecordById("cards", e.Request.PathValue("id"))
	if err != nil {
		return nil, e.NotFoundError("The card was not found.", nil)
	}
	board, err := e.App.FindRecordById("boards", card.GetString("board"))
	if err != nil {
		return nil, e.NotFoundError("The card was not found.", nil)
	}
	for _, member := range board.GetStringSlice("members") {
		if member == e.Auth.Id {
			return card, nil
		}
	}
	return nil, e.ForbiddenError("You are not a member of this card's board.", nil)
}

func handleCoverImage(e *core.RequestEvent) error {
	card, err := findCard(e)
	if err != nil {
		return err
	}
	file, contentType, err := uploadedFile(e)
	if err != nil {
		return err
	}
	if !strings.HasPrefix(contentType, "image/") {
		return e.BadRequestError("The cover must be an image.", nil)
	}
	card.Set("cover", file)
	if err := e.App.Save(card); err != nil {
		return e.BadRequestError("Could not set the cover image.", err)
	}
	return e.JSON(http.StatusOK, map[string]any{"card": card})
}

func handleGetCard(e *core.RequestEvent) error {
	card, err := findCard(e)
	if err != nil {
		return err
	}
	return e.JSON(http.StatusOK, map[string]any{"card": card})
}

func handlePatchCard(e *core.RequestEvent) error {
	card, err := findCard(e)
	if err != nil {
		return err
	}
	body, err := decodeObject(e)
	if err != nil {
		return err
	}
	for key, raw := range body {
		if err := applyCardChange(e, card, key, raw); err != nil {
			return e.BadRequestError(err.Error(), nil)
		}
	}
	if err := e.App.Save(card); err != nil {
		return e.BadRequestError("Could not update the card.", err)
	}
	return e.JSON(http.StatusOK, map[string]any{"card": card})
}

func applyCardChange(e *core.RequestEvent, card *core.Record, key string, raw json.RawMessage) error {
	switch key {
	case "files":
		var ids []string
		if err := json.Unmarshal(raw, &ids); err != nil || ids == nil {
			return errors.New("files must be an array of file ids.")
		}
		for _, id := range ids {
			f, err := e.App.FindRecordById("files", id)
			if err != nil || f.GetString("owner") != e.Auth.Id {
				return errors.New("Unknown file id " + strconv.Quote(id) + ".")
			}
		}
		card.Set("files", ids)
	case "title":
		title, err := stringField(raw, "title")
		if err != nil {
			return err
		}
		title = strings.TrimSpace(title)
		if title == "" || len(title) > titleMaxBytes {
			return errors.New("title must be 1-300 bytes.")
		}
		card.Set("title", title)
	case "description":
		description, err := stringField(raw, "description")
		if err != nil {
			return err
		}
		if len(description) > descriptionMaxBytes {
			return errors.New("description is too long.")
		}
		card.Set("description", description)
	case "archived":
		var archived bool
		if isNull(raw) || json.Unmarshal(raw, &archived) != nil {
			return errors.New("archived must be true or false.")
		}
		card.Set("archived", archived)
	default:
		return errors.New("Unknown field " + strconv.Quote(key) + ".")
	}
	return nil
}
