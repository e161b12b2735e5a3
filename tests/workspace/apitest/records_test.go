package apitest

import (
	"net/http"
	"net/url"
	"reflect"
	"sort"
	"strings"
	"testing"
)

// query form-encodes pairs in the given order, as the shell's client does.
func query(pairs ...string) string {
	var b strings.Builder
	for i := 0; i+1 < len(pairs); i += 2 {
		if i > 0 {
			b.WriteByte('&')
		}
		b.WriteString(url.QueryEscape(pairs[i]) + "=" + url.QueryEscape(pairs[i+1]))
	}
	return b.String()
}

func keys(m map[string]any) []string {
	out := make([]string, 0, len(m))
	for k := range m {
		out = append(out, k)
	}
	sort.Strings(out)
	return out
}

func TestSignIn(t *testing.T) {
	fresh(t)
	token := signIn(t, demoEmail)
	if strings.Count(token, ".") != 2 {
		t.Fatalf("the session token is not a JWT: %q", token)
	}
	wrong := sendJSON(t, "POST", "/api/collections/users/auth-with-password", "",
		map[string]string{"identity": demoEmail, "password": "not-the-password"})
	if wrong.status != http.StatusBadRequest {
		t.Fatalf("a wrong password answered %d", wrong.status)
	}
}

func TestBoardListingFiltersAndSorts(t *testing.T) {
	fresh(t)
	token := signIn(t, demoEmail)
	cases := []struct {
		name  string
		query string
		want  []string
	}{
		{"the palette's request leaves the inbox out, sorted by name",
			query("perPage", "500", "sort", "name", "fields", "id,name,icon,parent", "filter", `kind != "inbox"`),
			[]string{"Launch", "Personal", "Roadmap"}},
		{"descending sort",
			query("perPage", "500", "sort", "-name", "fields", "id,name,icon,parent", "filter", `kind != "inbox"`),
			[]string{"Roadmap", "Personal", "Launch"}},
		{"only the inbox",
			query("sort", "name", "fields", "id,name,icon,parent", "filter", `kind = "inbox"`),
			[]string{"Inbox"}},
		{"one page of two",
			query("perPage", "2", "sort", "name", "fields", "id,name,icon,parent"),
			[]string{"Inbox", "Launch"}},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			r := send(t, "GET", "/api/collections/boards/records?"+c.query, token, "", nil)
			if r.status != http.StatusOK {
				t.Fatalf("status %d: %s", r.status, r.raw)
			}
			boards := items(t, r, "items")
			if got := field(boards, "name"); !reflect.DeepEqual(got, c.want) {
				t.Fatalf("boards %v, want %v", got, c.want)
			}
			if got := keys(boards[0]); !reflect.DeepEqual(got, []string{"icon", "id", "name", "parent"}) {
				t.Fatalf("fields %v", got)
			}
		})
	}

	t.Run("a user sees only the boards they belong to", func(t *testing.T) {
		r := send(t, "GET", "/api/collections/boards/records?"+query("sort", "name"), signIn(t, otherEmail), "", nil)
		if got := field(items(t, r, "items"), "name"); !reflect.DeepEqual(got, []string{"Private plans"}) {
			t.Fatalf("boards %v", got)
		}
	})
	t.Run("without a session nothing is listed", func(t *testing.T) {
		r := send(t, "GET", "/api/collections/boards/records", "", "", nil)
		if r.status != http.StatusOK || len(items(t, r, "items")) != 0 {
			t.Fatalf("status %d: %s", r.status, r.raw)
		}
	})
	t.Run("an expression the server does not know is refused", func(t *testing.T) {
		r := send(t, "GET", "/api/collections/boards/records?"+query("filter", `nosuchfield = 1`), token, "", nil)
		if r.status != http.StatusBadRequest {
			t.Fatalf("status %d", r.status)
		}
	})
}

func TestFoldersListsAndCardPosition(t *testing.T) {
	fresh(t)
	token := signIn(t, demoEmail)

	folders := items(t, send(t, "GET", "/api/collections/folders/records?"+query("perPage", "300", "fields", "id,name,parent"), token, "", nil), "items")
	byID := map[string]map[string]any{}
	for _, f := range folders {
		byID[f["id"].(string)] = f
	}
	if acme := byID["fldacme00000001"]; acme == nil || acme["name"] != "Acme" || acme["parent"] != "fldclients00001" {
		t.Fatalf("folders %v", folders)
	}
	if clients := byID["fldclients00001"]; clients == nil || clients["parent"] != "" {
		t.Fatalf("a top-level folder's parent is not empty: %v", clients)
	}

	lists := send(t, "GET", "/api/collections/lists/records?"+query("perPage", "100", "sort", "index", "fields", "id,name,category,color", "filter", `board="brdlaunch000001"`), token, "", nil)
	got := items(t, lists, "items")
	if names := field(got, "name"); !reflect.DeepEqual(names, []string{"To do", "Doing", "Done"}) {
		t.Fatalf("lists %v", names)
	}
	if k := keys(got[0]); !reflect.DeepEqual(k, []string{"category", "color", "id", "name"}) {
		t.Fatalf("list fields %v", k)
	}

	top := send(t, "GET", "/api/collections/cards/records?"+query("perPage", "1", "sort", "-position", "fields", "position", "filter", `list="lstlaunchtodo01"`), token, "", nil)
	if cards := items(t, top, "items"); len(cards) != 1 || cards[0]["position"] != 2500.0 || len(cards[0]) != 1 {
		t.Fatalf("highest card %s", top.raw)
	}
	empty := send(t, "GET", "/api/collections/cards/records?"+query("perPage", "1", "sort", "-position", "fields", "position", "filter", `list="lstroadmapnow01"`), token, "", nil)
	if cards := items(t, empty, "items"); len(cards) != 0 {
		t.Fatalf("an empty list gave %s", empty.raw)
	}
}

func TestCardCreate(t *testing.T) {
	fresh(t)
	token := signIn(t, demoEmail)
	cases := []struct {
		name   string
		body   string
		status int
	}{
		{"into a list of the board", `{"board":"brdlaunch000001","description":"","list":"lstlaunchdoing1","position":1000.0,"title":"New task"}`, http.StatusOK},
		{"into a list of another board", `{"board":"brdlaunch000001","description":"","list":"lstroadmapnow01","position":1000.0,"title":"Misplaced"}`, http.StatusBadRequest},
		{"onto a board of someone else", `{"board":"brdprivate00001","description":"","list":"lstprivate00001","position":1000.0,"title":"Intruder"}`, http.StatusBadRequest},
		{"without a title", `{"board":"brdlaunch000001","list":"lstlaunchdoing1","position":1000.0}`, http.StatusBadRequest},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			r := sendJSON(t, "POST", "/api/collections/cards/records", token, c.body)
			if r.status != c.status {
				t.Fatalf("status %d, want %d: %s", r.status, c.status, r.raw)
			}
			if c.status == http.StatusOK && (r.str("id") == "" || r.json["position"] != 1000.0) {
				t.Fatalf("created %s", r.raw)
			}
		})
	}
}

func TestUserRecord(t *testing.T) {
	fresh(t)
	token := signIn(t, demoEmail)
	fields := "?" + query("fields", "id,name,username,email")
	cases := []struct {
		name, path, token string
		status            int
	}{
		{"own record", "/api/collections/users/records/demouser0000001" + fields, token, http.StatusOK},
		{"someone else's record", "/api/collections/users/records/otheruser000001" + fields, token, http.StatusNotFound},
		{"without a session", "/api/collections/users/records/demouser0000001" + fields, "", http.StatusNotFound},
		{"with a session token that is no longer valid", "/api/collections/users/records/demouser0000001" + fields, token[:len(token)-2] + "xx", http.StatusNotFound},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			r := send(t, "GET", c.path, c.token, "", nil)
			if r.status != c.status {
				t.Fatalf("status %d, want %d: %s", r.status, c.status, r.raw)
			}
			if c.status == http.StatusOK {
				want := map[string]any{"id": "demouser0000001", "name": "Demo User", "username": "demo", "email": demoEmail}
				if !reflect.DeepEqual(r.json, want) {
					t.Fatalf("record %v", r.json)
				}
			}
		})
	}
}

func TestStrictAuthorization(t *testing.T) {
	fresh(t)
	token := signIn(t, demoEmail)
	cases := []struct {
		name, method, path, authorization string
		status                            int
	}{
		{"records with the bare token", "GET", "/api/collections/boards/records", token, http.StatusOK},
		{"records with Bearer", "GET", "/api/collections/boards/records", "Bearer " + token, http.StatusUnauthorized},
		{"a record with Bearer", "GET", "/api/collections/users/records/demouser0000001", "Bearer " + token, http.StatusUnauthorized},
		{"v1 with Bearer", "GET", "/v1/search?q=launch", "Bearer " + token, http.StatusOK},
		{"v1 with the bare token", "GET", "/v1/search?q=launch", token, http.StatusUnauthorized},
		{"v1 with lower-case bearer", "GET", "/v1/search?q=launch", "bearer " + token, http.StatusUnauthorized},
		{"v1 without a session", "GET", "/v1/search?q=launch", "", http.StatusUnauthorized},
		{"v1 with a token that is no longer valid", "GET", "/v1/search?q=launch", "Bearer " + token[:len(token)-2] + "xx", http.StatusUnauthorized},
		{"a card without a session", "GET", "/v1/cards/crdlaunch000001", "", http.StatusUnauthorized},
		{"health takes no session", "GET", "/api/health", "", http.StatusOK},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			r := send(t, c.method, c.path, c.authorization, "", nil)
			if r.status != c.status {
				t.Fatalf("status %d, want %d: %s", r.status, c.status, r.raw)
			}
			if r.status == http.StatusUnauthorized && r.str("message") == "" {
				t.Fatalf("a refusal without a message: %s", r.raw)
			}
		})
	}
}
