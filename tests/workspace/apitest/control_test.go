package apitest

import (
	"errors"
	"io"
	"net"
	"net/http"
	"strings"
	"testing"
	"time"
)

func arm(t *testing.T, fault string) {
	t.Helper()
	if r := sendJSON(t, "POST", "/__control/faults", "", fault); r.status != http.StatusOK {
		t.Fatalf("arming %s: %d %s", fault, r.status, r.raw)
	}
}

func TestFaults(t *testing.T) {
	cases := []struct {
		name, fault string
		status      int
		body        string
	}{
		{"a given status", `{"method":"GET","path":"/api/health","nth":1,"kind":"status","status":503}`, 503, ""},
		{"an empty 200", `{"method":"GET","path":"/api/health","nth":1,"kind":"empty"}`, 200, ""},
		{"a 200 that is not JSON", `{"method":"GET","path":"/api/health","nth":1,"kind":"not_json"}`, 200, "<html>"},
		{"an empty 404", `{"path":"/api/*","nth":1,"kind":"empty","status":404}`, 404, ""},
		{"a proxy's error page", `{"path":"/api/health","nth":1,"kind":"not_json","status":502}`, 502, "502 Bad Gateway"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			fresh(t)
			arm(t, c.fault)
			r := send(t, "GET", "/api/health", "", "", nil)
			if r.status != c.status || !strings.Contains(string(r.raw), c.body) || (c.body == "" && c.status == 200 && len(r.raw) != 0) {
				t.Fatalf("status %d body %q", r.status, r.raw)
			}
			if r := send(t, "GET", "/api/health", "", "", nil); r.status != http.StatusOK || r.json["code"] != 200.0 {
				t.Fatalf("the fault fired twice: %d %s", r.status, r.raw)
			}
		})
	}

	t.Run("the nth call", func(t *testing.T) {
		fresh(t)
		arm(t, `{"method":"GET","path":"/api/health","nth":3,"kind":"status","status":500}`)
		var got []int
		for i := 0; i < 4; i++ {
			got = append(got, send(t, "GET", "/api/health", "", "", nil).status)
		}
		if want := []int{200, 200, 500, 200}; !equalInts(got, want) {
			t.Fatalf("statuses %v, want %v", got, want)
		}
		entries := items(t, send(t, "GET", "/__control/log", "", "", nil), "requests")
		if entries[2]["fault"] != "status" || entries[2]["status"] != 500.0 || entries[1]["fault"] != "" {
			t.Fatalf("log does not mark the faulted call: %v", entries)
		}
	})

	t.Run("a slow reply outlasts the client's time-out", func(t *testing.T) {
		fresh(t)
		arm(t, `{"method":"GET","path":"/api/health","nth":1,"kind":"slow","delay_ms":5000}`)
		client := http.Client{Timeout: 200 * time.Millisecond}
		_, err := client.Get(baseURL + "/api/health")
		var netErr net.Error
		if !errors.As(err, &netErr) || !netErr.Timeout() {
			t.Fatalf("the slow reply came in time: %v", err)
		}
	})

	t.Run("a connection closed mid-reply", func(t *testing.T) {
		fresh(t)
		arm(t, `{"method":"GET","path":"/v1/search","nth":1,"kind":"close"}`)
		resp, err := http.Get(baseURL + "/v1/search?q=x")
		if err == nil {
			_, err = io.ReadAll(resp.Body)
			resp.Body.Close()
		}
		if err == nil {
			t.Fatal("the whole reply arrived")
		}
	})

	bad := []string{
		`{"path":"/api/health","kind":"teapot"}`,
		`{"kind":"status"}`,
		`{"path":"/api/health","kind":"status","nth":-1}`,
		`not json`,
	}
	for _, b := range bad {
		t.Run("refuses "+b, func(t *testing.T) {
			if r := sendJSON(t, "POST", "/__control/faults", "", b); r.status != http.StatusBadRequest {
				t.Fatalf("status %d", r.status)
			}
		})
	}

	t.Run("listing and clearing", func(t *testing.T) {
		fresh(t)
		arm(t, `{"path":"/v1/*","kind":"status","status":502}`)
		if faults := items(t, send(t, "GET", "/__control/faults", "", "", nil), "faults"); len(faults) != 1 || faults[0]["status"] != 502.0 {
			t.Fatalf("faults %v", faults)
		}
		send(t, "DELETE", "/__control/faults", "", "", nil)
		if r := send(t, "GET", "/v1/search?q=x", "", "", nil); r.status != http.StatusUnauthorized {
			t.Fatalf("a cleared fault still fired: %d", r.status)
		}
	})
}

func equalInts(a, b []int) bool {
	if len(a) != len(b) {
		return false
	}
	for i := range a {
		if a[i] != b[i] {
			return false
		}
	}
	return true
}

func TestResetRestoresSeededData(t *testing.T) {
	fresh(t)
	auth := "Bearer " + signIn(t, demoEmail)
	captured := sendJSON(t, "POST", "/v1/inbox/capture", auth, `{"title":"to be forgotten"}`).str("card", "id")
	sendJSON(t, "PATCH", "/v1/cards/crdwelcome00001", auth, `{"title":"Renamed"}`)
	arm(t, `{"path":"/api/health","kind":"status","status":500}`)

	fresh(t)
	auth = "Bearer " + signIn(t, demoEmail)
	if r := send(t, "GET", "/v1/cards/"+captured, auth, "", nil); r.status != http.StatusNotFound {
		t.Fatalf("a captured card survived the reset: %d", r.status)
	}
	if r := send(t, "GET", "/v1/cards/crdwelcome00001", auth, "", nil); r.str("card", "title") != "Welcome to Kestrova" {
		t.Fatalf("a seeded card was not restored: %s", r.raw)
	}
	if r := send(t, "GET", "/api/health", "", "", nil); r.status != http.StatusOK {
		t.Fatalf("a fault survived the reset: %d", r.status)
	}
}

func TestScenarioReports(t *testing.T) {
	fresh(t)
	if r := sendJSON(t, "POST", "/__control/reports", "", `{"scenario":"bridge","version":"0.1.8"}`); r.status != http.StatusNoContent {
		t.Fatalf("status %d", r.status)
	}
	if r := sendJSON(t, "POST", "/__control/reports", "", `{"broken`); r.status != http.StatusBadRequest {
		t.Fatalf("a broken report answered %d", r.status)
	}
	reports := items(t, send(t, "GET", "/__control/reports", "", "", nil), "reports")
	if len(reports) != 1 || reports[0]["scenario"] != "bridge" {
		t.Fatalf("reports %v", reports)
	}
}

func TestSeedManyAddsAUserWithMorePagesThanOne(t *testing.T) {
	fresh(t)
	for i := 0; i < 2; i++ {
		if r := send(t, "POST", "/__control/seed-many", "", "", nil); r.status != http.StatusOK {
			t.Fatalf("seed-many (call %d): %d %s", i+1, r.status, r.raw)
		}
	}
	token := signIn(t, "many@kestrova.test")
	folders := send(t, "GET", "/api/collections/folders/records?"+query("perPage", "300", "fields", "id,name,parent"), token, "", nil)
	if folders.status != http.StatusOK || folders.json["totalItems"] != 350.0 || folders.json["totalPages"] != 2.0 {
		t.Fatalf("folders: %d %v %v", folders.status, folders.json["totalItems"], folders.json["totalPages"])
	}
	boards := send(t, "GET", "/api/collections/boards/records?"+query("perPage", "500", "sort", "name", "page", "2"), token, "", nil)
	names := field(items(t, boards, "items"), "name")
	if boards.json["totalItems"] != 600.0 || len(names) != 100 || names[99] != "Many board 600" {
		t.Fatalf("second page of boards: %v, %d names, last %q", boards.json["totalItems"], len(names), names[len(names)-1])
	}
	// The demo user sees none of them, and a reset takes them away again.
	demo := send(t, "GET", "/api/collections/boards/records?"+query("perPage", "500"), signIn(t, demoEmail), "", nil)
	if demo.json["totalItems"] != 4.0 {
		t.Fatalf("demo boards: %v", demo.json["totalItems"])
	}
	fresh(t)
	gone := sendJSON(t, "POST", "/api/collections/users/auth-with-password", "",
		map[string]string{"identity": "many@kestrova.test", "password": demoPassword})
	if gone.status != http.StatusBadRequest {
		t.Fatalf("the many user survived a reset: %d", gone.status)
	}
}

func TestSeedInboxOnlyAddsAUserWhoseOnlyBoardIsTheInbox(t *testing.T) {
	fresh(t)
	for i := 0; i < 2; i++ {
		if r := send(t, "POST", "/__control/seed-inbox-only", "", "", nil); r.status != http.StatusOK {
			t.Fatalf("seed-inbox-only (call %d): %d %s", i+1, r.status, r.raw)
		}
	}
	token := signIn(t, "inboxonly@kestrova.test")
	// The listing the shell makes leaves the inbox out, and nothing is left.
	listed := send(t, "GET", "/api/collections/boards/records?"+query("filter", `kind != "inbox"`), token, "", nil)
	if listed.status != http.StatusOK || listed.json["totalItems"] != 0.0 {
		t.Fatalf("boards besides the inbox: %d %v", listed.status, listed.json["totalItems"])
	}
	found := send(t, "GET", "/v1/search?"+query("q", "only"), "Bearer "+token, "", nil)
	for group, want := range map[string]string{"boards": "brdinboxonly001", "cards": "crdinboxonly001", "notes": "notinboxonly001"} {
		if ids := field(items(t, found, "results", group, "items"), "id"); len(ids) != 1 || ids[0] != want {
			t.Fatalf("%s found: %v", group, ids)
		}
	}
	fresh(t)
	gone := sendJSON(t, "POST", "/api/collections/users/auth-with-password", "",
		map[string]string{"identity": "inboxonly@kestrova.test", "password": demoPassword})
	if gone.status != http.StatusBadRequest {
		t.Fatalf("the inbox-only user survived a reset: %d", gone.status)
	}
}
