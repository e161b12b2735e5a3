package server

import (
	"bytes"
	"crypto/sha256"
	"encoding/hex"
	"mime/multipart"
	"net/http"
	"net/http/httptest"
	"net/textproto"
	"strings"
	"testing"
)

func TestAuthorizationFault(t *testing.T) {
	cases := []struct {
		name, path, header string
		refused            bool
	}{
		// Record collections take the bare token.
		{"bare token on records", "/api/collections/boards/records", "abc.def.ghi", false},
		{"no header on records", "/api/collections/boards/records", "", false},
		{"bearer on records", "/api/collections/boards/records", "Bearer abc.def.ghi", true},
		{"lower-case bearer on records", "/api/collections/cards/records", "bearer abc.def.ghi", true},
		// Workspace endpoints take "Bearer " and the token.
		{"bearer on v1", "/v1/search", "Bearer abc.def.ghi", false},
		{"no header on v1 is left to the endpoint", "/v1/search", "", false},
		{"bare token on v1", "/v1/search", "abc.def.ghi", true},
		{"lower-case bearer on v1", "/v1/files/", "bearer abc.def.ghi", true},
		{"bearer without token on v1", "/v1/cards/x", "Bearer ", true},
		{"double blank on v1", "/v1/cards/x", "Bearer  abc", false},
		// Other paths take either form.
		{"health with bearer", "/api/health", "Bearer abc", false},
		{"auth refresh with bearer", "/api/collections/users/auth-refresh", "Bearer abc", true},
		{"page with bare token", "/board/x", "abc", false},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			if got := authorizationFault(c.path, c.header) != ""; got != c.refused {
				t.Fatalf("refused = %v, want %v", got, c.refused)
			}
		})
	}
}

func TestFaultMatches(t *testing.T) {
	cases := []struct {
		name         string
		fault        Fault
		method, path string
		want         bool
	}{
		{"exact", Fault{Method: "GET", Path: "/v1/search"}, "GET", "/v1/search", true},
		{"method case", Fault{Method: "get", Path: "/v1/search"}, "GET", "/v1/search", true},
		{"other method", Fault{Method: "POST", Path: "/v1/search"}, "GET", "/v1/search", false},
		{"any method", Fault{Path: "/v1/search"}, "DELETE", "/v1/search", true},
		{"star method", Fault{Method: "*", Path: "/v1/search"}, "PATCH", "/v1/search", true},
		{"exact does not match longer", Fault{Path: "/v1/cards/"}, "GET", "/v1/cards/abc", false},
		{"prefix", Fault{Path: "/v1/cards/*"}, "GET", "/v1/cards/abc/cover-image", true},
		{"prefix does not match sibling", Fault{Path: "/v1/cards/*"}, "GET", "/v1/cardsx", false},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			if got := c.fault.matches(c.method, c.path); got != c.want {
				t.Fatalf("matches = %v, want %v", got, c.want)
			}
		})
	}
}

func TestFaultValidation(t *testing.T) {
	cases := []struct {
		name   string
		fault  Fault
		ok     bool
		status int
		delay  int
	}{
		{"status defaults to 500", Fault{Path: "/x", Kind: FaultStatus}, true, 500, 0},
		{"empty defaults to 200", Fault{Path: "/x", Kind: FaultEmpty}, true, 200, 0},
		{"not_json keeps its status", Fault{Path: "/x", Kind: FaultNotJSON, Status: 502}, true, 502, 0},
		{"slow outlasts the client time-out", Fault{Path: "/x", Kind: FaultSlow}, true, 0, 13000},
		{"close", Fault{Path: "/x", Kind: FaultClose}, true, 0, 0},
		{"unknown kind", Fault{Path: "/x", Kind: "teapot"}, false, 0, 0},
		{"no path", Fault{Kind: FaultStatus}, false, 0, 0},
		{"negative nth", Fault{Path: "/x", Kind: FaultStatus, Nth: -1}, false, 0, 0},
		{"status out of range", Fault{Path: "/x", Kind: FaultStatus, Status: 42}, false, 0, 0},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			f := c.fault
			err := f.validate()
			if (err == nil) != c.ok {
				t.Fatalf("validate error = %v, want ok %v", err, c.ok)
			}
			if c.ok && (f.Status != c.status || f.DelayMS != c.delay) {
				t.Fatalf("status %d delay %d, want %d %d", f.Status, f.DelayMS, c.status, c.delay)
			}
		})
	}
}

func TestTakeFaultCountsFromArming(t *testing.T) {
	c := NewControl()
	if _, err := c.AddFault(Fault{Method: "GET", Path: "/v1/search", Nth: 2, Kind: FaultStatus}); err != nil {
		t.Fatal(err)
	}
	if _, err := c.AddFault(Fault{Path: "/api/*", Kind: FaultEmpty}); err != nil {
		t.Fatal(err)
	}
	steps := []struct {
		method, path string
		want         FaultKind
	}{
		{"GET", "/v1/search", ""},
		{"POST", "/v1/search", ""}, // another method does not count
		{"GET", "/v1/search", FaultStatus},
		{"GET", "/v1/search", ""}, // spent
		{"GET", "/api/collections/boards/records", FaultEmpty},
		{"GET", "/api/health", FaultEmpty}, // nth 0 fires every time
	}
	for i, s := range steps {
		var got FaultKind
		if f := c.takeFault(s.method, s.path); f != nil {
			got = f.Kind
		}
		if got != s.want {
			t.Fatalf("step %d: fault %q, want %q", i, got, s.want)
		}
	}
	if n := len(c.Faults()); n != 1 {
		t.Fatalf("armed faults after the nth one fired: %d, want 1", n)
	}
}

func TestWrapLogsMultipartParts(t *testing.T) {
	var body bytes.Buffer
	mw := multipart.NewWriter(&body)
	h := textproto.MIMEHeader{}
	h.Set("Content-Disposition", `form-data; name="file"; filename="notes.txt"`)
	h.Set("Content-Type", "text/plain")
	part, _ := mw.CreatePart(h)
	content := []byte("some notes\n")
	_, _ = part.Write(content)
	_ = mw.Close()

	c := NewControl()
	var seen []byte
	handler := c.Wrap(http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		seen = make([]byte, r.ContentLength)
		_, _ = r.Body.Read(seen)
		w.WriteHeader(http.StatusCreated)
	}))
	req := httptest.NewRequest("POST", "/v1/files/?a=1&b=%20", bytes.NewReader(body.Bytes()))
	req.Header.Set("Content-Type", mw.FormDataContentType())
	req.Header.Set("Authorization", "Bearer tok")
	handler.ServeHTTP(httptest.NewRecorder(), req)

	if !bytes.Equal(seen, body.Bytes()) {
		t.Fatal("the handler did not get the whole body after logging")
	}
	log := c.Requests()
	if len(log) != 1 {
		t.Fatalf("log has %d entries", len(log))
	}
	got := log[0]
	sum := sha256.Sum256(content)
	want := LoggedPart{Name: "file", Filename: "notes.txt", ContentType: "text/plain", Size: int64(len(content)), SHA256: hex.EncodeToString(sum[:])}
	if got.Method != "POST" || got.Path != "/v1/files/" || got.Query != "a=1&b=%20" || got.Authorization != "Bearer tok" ||
		got.Status != http.StatusCreated || got.Body != "" || len(got.Parts) != 1 || got.Parts[0] != want {
		t.Fatalf("logged %+v", got)
	}
}

func TestWrapSkipsControlPaths(t *testing.T) {
	c := NewControl()
	handler := c.Wrap(http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {}))
	handler.ServeHTTP(httptest.NewRecorder(), httptest.NewRequest("GET", "/__control/log", nil))
	handler.ServeHTTP(httptest.NewRecorder(), httptest.NewRequest("POST", "/v1/inbox/capture", strings.NewReader(`{"title":"x"}`)))
	log := c.Requests()
	if len(log) != 1 || log[0].Path != "/v1/inbox/capture" || log[0].Body != `{"title":"x"}` {
		t.Fatalf("log %+v", log)
	}
}
