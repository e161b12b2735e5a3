package apitest

import (
	"bytes"
	"crypto/sha256"
	"encoding/hex"
	"net/http"
	"reflect"
	"strings"
	"testing"
)

func TestSearch(t *testing.T) {
	fresh(t)
	auth := "Bearer " + signIn(t, demoEmail)
	r := send(t, "GET", "/v1/search?"+query("q", " launch ", "types", "cards,boards,notes", "per_page", "6"), auth, "", nil)
	if r.status != http.StatusOK {
		t.Fatalf("status %d: %s", r.status, r.raw)
	}
	cards := items(t, r, "results", "cards", "items")
	boards := items(t, r, "results", "boards", "items")
	notes := items(t, r, "results", "notes", "items")
	if len(cards) > 6 || len(boards) != 1 || boards[0]["name"] != "Launch" {
		t.Fatalf("results %s", r.raw)
	}
	// Archived and deleted hits come back marked; the client drops them.
	byID := map[string]map[string]any{}
	for _, c := range append(cards, notes...) {
		byID[c["id"].(string)] = c
	}
	if byID["crdarchived0001"]["archived"] != true || byID["crddeleted00001"]["deleted_at"] == "" ||
		byID["notarchived0001"]["archived"] != true || byID["crdlaunch000001"]["deleted_at"] != "" {
		t.Fatalf("archived and deleted hits are not marked: %s", r.raw)
	}
	if byID["crdinbox0000001"]["board"] != "brdinbox0000001" {
		t.Fatalf("a card hit lacks its board: %v", byID["crdinbox0000001"])
	}
	if _, ok := byID["crdprivate00001"]; ok {
		t.Fatal("a card of someone else's board was found")
	}

	t.Run("only the asked types", func(t *testing.T) {
		r := send(t, "GET", "/v1/search?"+query("q", "launch", "types", "notes"), auth, "", nil)
		groups, _ := dig(r.json, "results").(map[string]any)
		if r.status != http.StatusOK || len(groups) != 1 || groups["notes"] == nil {
			t.Fatalf("%d %s", r.status, r.raw)
		}
	})
	t.Run("per_page bounds the hits of each group", func(t *testing.T) {
		r := send(t, "GET", "/v1/search?"+query("q", "launch", "types", "cards", "per_page", "2"), auth, "", nil)
		if got := len(items(t, r, "results", "cards", "items")); got != 2 {
			t.Fatalf("%d hits", got)
		}
	})

	bad := []struct{ name, query string }{
		{"no q", query("types", "cards")},
		{"blank q", query("q", "   ")},
		{"q over 300 bytes", query("q", strings.Repeat("é", 151))},
		{"unknown type", query("q", "launch", "types", "cards,people")},
		{"per_page zero", query("q", "launch", "per_page", "0")},
		{"per_page not a number", query("q", "launch", "per_page", "six")},
	}
	for _, c := range bad {
		t.Run(c.name, func(t *testing.T) {
			if r := send(t, "GET", "/v1/search?"+c.query, auth, "", nil); r.status != http.StatusBadRequest {
				t.Fatalf("status %d: %s", r.status, r.raw)
			}
		})
	}
}

func TestInboxCapture(t *testing.T) {
	fresh(t)
	auth := "Bearer " + signIn(t, demoEmail)
	r := sendJSON(t, "POST", "/v1/inbox/capture", auth,
		`{"description":"  from the palette  ","links":[{"title":" Docs ","url":" https://example.com/a "}],"title":"  Buy milk  "}`)
	if r.status != http.StatusOK || r.str("card", "id") == "" || r.str("inbox", "board_id") != "brdinbox0000001" {
		t.Fatalf("%d %s", r.status, r.raw)
	}
	card := send(t, "GET", "/v1/cards/"+r.str("card", "id"), auth, "", nil)
	want := []any{map[string]any{"title": "Docs", "url": "https://example.com/a"}}
	if card.str("card", "title") != "Buy milk" || card.str("card", "description") != "from the palette" ||
		!reflect.DeepEqual(dig(card.json, "card", "links"), want) || card.str("card", "list") != "lstinbox0000001" {
		t.Fatalf("captured card %s", card.raw)
	}

	links := func(n int, url string) string {
		parts := make([]string, n)
		for i := range parts {
			parts[i] = `{"title":"","url":"` + url + `"}`
		}
		return "[" + strings.Join(parts, ",") + "]"
	}
	cases := []struct {
		name, auth, body string
		status           int
	}{
		{"title only", auth, `{"title":"Just a title"}`, http.StatusOK},
		{"20 links", auth, `{"title":"t","links":` + links(20, "http://a") + `}`, http.StatusOK},
		{"title of 300 bytes", auth, `{"title":"` + strings.Repeat("€", 100) + `"}`, http.StatusOK},
		{"21 links", auth, `{"title":"t","links":` + links(21, "http://a") + `}`, http.StatusBadRequest},
		{"an ftp link", auth, `{"title":"t","links":` + links(1, "ftp://a") + `}`, http.StatusBadRequest},
		{"a link in capitals", auth, `{"title":"t","links":` + links(1, "HTTPS://a") + `}`, http.StatusBadRequest},
		{"no title", auth, `{"description":"d"}`, http.StatusBadRequest},
		{"blank title", auth, `{"title":"   "}`, http.StatusBadRequest},
		{"null title", auth, `{"title":null}`, http.StatusBadRequest},
		{"title over 300 bytes", auth, `{"title":"` + strings.Repeat("€", 101) + `"}`, http.StatusBadRequest},
		{"description over 10000 bytes", auth, `{"title":"t","description":"` + strings.Repeat(" ", 10001) + `"}`, http.StatusBadRequest},
		{"links not an array", auth, `{"title":"t","links":"http://a"}`, http.StatusBadRequest},
		{"not JSON", auth, `title=t`, http.StatusBadRequest},
		{"without a session", "", `{"title":"t"}`, http.StatusUnauthorized},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			if r := sendJSON(t, "POST", "/v1/inbox/capture", c.auth, c.body); r.status != c.status {
				t.Fatalf("status %d, want %d: %s", r.status, c.status, r.raw)
			}
		})
	}

	t.Run("a user without an inbox gets 404", func(t *testing.T) {
		r := sendJSON(t, "POST", "/v1/inbox/capture", "Bearer "+signIn(t, otherEmail), `{"title":"t"}`)
		if r.status != http.StatusNotFound {
			t.Fatalf("status %d: %s", r.status, r.raw)
		}
	})
}

const uploadMax = 52428800

func upload(t *testing.T, path, auth string, parts ...formPart) reply {
	t.Helper()
	body, contentType := multipartBody(t, parts...)
	return send(t, "POST", path, auth, contentType, body)
}

func TestFileUpload(t *testing.T) {
	fresh(t)
	auth := "Bearer " + signIn(t, demoEmail)
	content := []byte("hello, workspace")
	r := upload(t, "/v1/files/", auth, formPart{"file", "hello.txt", "text/plain", content})
	if r.status != http.StatusOK || r.str("file", "id") == "" || r.str("file", "name") != "hello.txt" ||
		r.str("file", "mime") != "text/plain" || dig(r.json, "file", "size") != float64(len(content)) {
		t.Fatalf("%d %s", r.status, r.raw)
	}
	// The stored file downloads with the same bytes.
	stored := send(t, "GET", "/api/files/files/"+r.str("file", "id")+"/"+r.str("file", "file")+"?download=1", "", "", nil)
	if stored.status != http.StatusOK || !bytes.Equal(stored.raw, content) {
		t.Fatalf("download %d %q", stored.status, stored.raw)
	}

	cases := []struct {
		name   string
		parts  []formPart
		status int
	}{
		{"exactly 50 MiB", []formPart{{"file", "big.bin", "application/octet-stream", make([]byte, uploadMax)}}, http.StatusOK},
		{"one byte over 50 MiB", []formPart{{"file", "big.bin", "application/octet-stream", make([]byte, uploadMax+1)}}, http.StatusRequestEntityTooLarge},
		{"far over the body limit", []formPart{{"file", "huge.bin", "application/octet-stream", make([]byte, uploadMax+4<<20)}}, http.StatusRequestEntityTooLarge},
		{"an empty file", []formPart{{"file", "empty.txt", "text/plain", nil}}, http.StatusOK},
		{"no part named file", []formPart{{"upload", "a.txt", "text/plain", []byte("a")}}, http.StatusBadRequest},
		{"two files", []formPart{{"file", "a.txt", "text/plain", []byte("a")}, {"file", "b.txt", "text/plain", []byte("b")}}, http.StatusBadRequest},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			if r := upload(t, "/v1/files/", auth, c.parts...); r.status != c.status {
				t.Fatalf("status %d, want %d: %.300s", r.status, c.status, r.raw)
			}
		})
	}
	t.Run("a JSON body", func(t *testing.T) {
		if r := sendJSON(t, "POST", "/v1/files/", auth, `{"file":"x"}`); r.status != http.StatusBadRequest {
			t.Fatalf("status %d", r.status)
		}
	})
	t.Run("without a session", func(t *testing.T) {
		if r := upload(t, "/v1/files/", "", formPart{"file", "a.txt", "text/plain", []byte("a")}); r.status != http.StatusUnauthorized {
			t.Fatalf("status %d", r.status)
		}
	})
}

func TestCoverImage(t *testing.T) {
	fresh(t)
	auth := "Bearer " + signIn(t, demoEmail)
	png := []byte("\x89PNG\r\n\x1a\n not really an image")
	cases := []struct {
		name, card string
		part       formPart
		status     int
	}{
		{"an image on a card of the user", "crdlaunch000001", formPart{"file", "shot.png", "image/png", png}, http.StatusOK},
		{"not an image", "crdlaunch000001", formPart{"file", "notes.txt", "text/plain", []byte("x")}, http.StatusBadRequest},
		{"no file part", "crdlaunch000001", formPart{"cover", "shot.png", "image/png", png}, http.StatusBadRequest},
		{"over 50 MiB", "crdlaunch000001", formPart{"file", "big.png", "image/png", make([]byte, uploadMax+1)}, http.StatusRequestEntityTooLarge},
		{"a card of someone else's board", "crdprivate00001", formPart{"file", "shot.png", "image/png", png}, http.StatusForbidden},
		{"a card that does not exist", "nosuchcard00001", formPart{"file", "shot.png", "image/png", png}, http.StatusNotFound},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			r := upload(t, "/v1/cards/"+c.card+"/cover-image", auth, c.part)
			if r.status != c.status {
				t.Fatalf("status %d, want %d: %.300s", r.status, c.status, r.raw)
			}
			if c.status == http.StatusOK && r.str("card", "cover") == "" {
				t.Fatalf("no cover set: %s", r.raw)
			}
		})
	}
}

func TestReadAndAttachFiles(t *testing.T) {
	fresh(t)
	auth := "Bearer " + signIn(t, demoEmail)
	card := send(t, "GET", "/v1/cards/crdwelcome00001", auth, "", nil)
	if card.status != http.StatusOK || !reflect.DeepEqual(dig(card.json, "card", "files"), []any{"filwelcome00001"}) {
		t.Fatalf("%d %s", card.status, card.raw)
	}
	added := upload(t, "/v1/files/", auth, formPart{"file", "b.txt", "text/plain", []byte("b")}).str("file", "id")
	patched := sendJSON(t, "PATCH", "/v1/cards/crdwelcome00001", auth, map[string]any{"files": []string{"filwelcome00001", added}})
	if patched.status != http.StatusOK || !reflect.DeepEqual(dig(patched.json, "card", "files"), []any{"filwelcome00001", added}) {
		t.Fatalf("%d %s", patched.status, patched.raw)
	}
	if again := send(t, "GET", "/v1/cards/crdwelcome00001", auth, "", nil); !reflect.DeepEqual(dig(again.json, "card", "files"), []any{"filwelcome00001", added}) {
		t.Fatalf("the attach did not stay: %s", again.raw)
	}

	otherFile := upload(t, "/v1/files/", "Bearer "+signIn(t, otherEmail), formPart{"file", "o.txt", "text/plain", []byte("o")}).str("file", "id")
	cases := []struct {
		name, method, card, body string
		status                   int
	}{
		{"read someone else's card", "GET", "crdprivate00001", "", http.StatusForbidden},
		{"read a missing card", "GET", "nosuchcard00001", "", http.StatusNotFound},
		{"attach to someone else's card", "PATCH", "crdprivate00001", `{"files":[]}`, http.StatusForbidden},
		{"attach to a missing card", "PATCH", "nosuchcard00001", `{"files":[]}`, http.StatusNotFound},
		{"attach an unknown file", "PATCH", "crdwelcome00001", `{"files":["nosuchfile00001"]}`, http.StatusBadRequest},
		{"attach someone else's file", "PATCH", "crdwelcome00001", `{"files":["` + otherFile + `"]}`, http.StatusBadRequest},
		{"files not an array of ids", "PATCH", "crdwelcome00001", `{"files":"filwelcome00001"}`, http.StatusBadRequest},
		{"files null", "PATCH", "crdwelcome00001", `{"files":null}`, http.StatusBadRequest},
		{"a field that cards do not have", "PATCH", "crdwelcome00001", `{"file":["filwelcome00001"]}`, http.StatusBadRequest},
		{"not JSON", "PATCH", "crdwelcome00001", `files=x`, http.StatusBadRequest},
		{"clear the files", "PATCH", "crdwelcome00001", `{"files":[]}`, http.StatusOK},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			var r reply
			if c.method == "GET" {
				r = send(t, "GET", "/v1/cards/"+c.card, auth, "", nil)
			} else {
				r = sendJSON(t, c.method, "/v1/cards/"+c.card, auth, c.body)
			}
			if r.status != c.status {
				t.Fatalf("status %d, want %d: %s", r.status, c.status, r.raw)
			}
		})
	}
}

func TestRequestLog(t *testing.T) {
	fresh(t)
	token := signIn(t, demoEmail)
	content := []byte("logged bytes")
	upload(t, "/v1/files/", "Bearer "+token, formPart{"file", "log.txt", "text/plain", content})
	send(t, "GET", "/api/collections/boards/records?"+query("filter", `kind != "inbox"`), token, "", nil)
	sendJSON(t, "POST", "/v1/inbox/capture", "Bearer "+token, `{"title":"logged"}`)

	log := send(t, "GET", "/__control/log", "", "", nil)
	entries := items(t, log, "requests")
	if len(entries) != 4 { // the sign-in and the three requests above
		t.Fatalf("log %s", log.raw)
	}
	up, list, capture := entries[1], entries[2], entries[3]
	sum := sha256.Sum256(content)
	wantPart := map[string]any{"name": "file", "filename": "log.txt", "content_type": "text/plain", "size": float64(len(content)), "sha256": hex.EncodeToString(sum[:])}
	if up["method"] != "POST" || up["path"] != "/v1/files/" || up["authorization"] != "Bearer "+token ||
		!strings.HasPrefix(up["content_type"].(string), "multipart/form-data; boundary=") ||
		!reflect.DeepEqual(up["parts"], []any{wantPart}) || up["status"] != 200.0 {
		t.Fatalf("upload entry %v", up)
	}
	if list["query"] != "filter=kind+%21%3D+%22inbox%22" || list["authorization"] != token {
		t.Fatalf("listing entry %v", list)
	}
	if capture["body"] != `{"title":"logged"}` || capture["content_type"] != "application/json" {
		t.Fatalf("capture entry %v", capture)
	}

	if r := send(t, "DELETE", "/__control/log", "", "", nil); r.status != http.StatusNoContent {
		t.Fatalf("clearing the log: %d", r.status)
	}
	if entries := items(t, send(t, "GET", "/__control/log", "", "", nil), "requests"); len(entries) != 0 {
		t.Fatalf("log after clearing: %v", entries)
	}
}
