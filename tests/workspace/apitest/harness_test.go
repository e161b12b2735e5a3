// Package apitest starts the built workspace binary on a free loopback port and talks to it
// over HTTP, as the desktop shell does.
package apitest

import (
	"bufio"
	"bytes"
	"encoding/json"
	"fmt"
	"io"
	"mime/multipart"
	"net/http"
	"net/textproto"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"testing"
	"time"
)

var baseURL string

func TestMain(m *testing.M) {
	os.Exit(run(m))
}

func run(m *testing.M) int {
	tmp, err := os.MkdirTemp("", "workspace-apitest-")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		return 1
	}
	defer os.RemoveAll(tmp)

	bin := os.Getenv("KESTROVA_WORKSPACE_BIN")
	if bin == "" {
		bin = filepath.Join(tmp, "kestrova-workspace")
		build := exec.Command("go", "build", "-o", bin, "../cmd/kestrova-workspace")
		build.Stdout, build.Stderr = os.Stderr, os.Stderr
		if err := build.Run(); err != nil {
			fmt.Fprintln(os.Stderr, "building the workspace:", err)
			return 1
		}
	}
	page, _ := filepath.Abs("../page")
	cmd := exec.Command(bin, "serve", "--port", "0", "--data", filepath.Join(tmp, "data"), "--page", page, "--control")
	cmd.Stderr = os.Stderr
	stdout, err := cmd.StdoutPipe()
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		return 1
	}
	if err := cmd.Start(); err != nil {
		fmt.Fprintln(os.Stderr, "starting the workspace:", err)
		return 1
	}
	defer func() {
		_ = cmd.Process.Signal(os.Interrupt)
		done := make(chan struct{})
		go func() { _ = cmd.Wait(); close(done) }()
		select {
		case <-done:
		case <-time.After(10 * time.Second):
			_ = cmd.Process.Kill()
		}
	}()

	line := make(chan string, 1)
	go func() {
		s := bufio.NewScanner(stdout)
		if s.Scan() {
			line <- s.Text()
		}
		close(line)
		_, _ = io.Copy(io.Discard, stdout)
	}()
	select {
	case l := <-line:
		url, ok := strings.CutPrefix(l, "listening ")
		if !ok {
			fmt.Fprintf(os.Stderr, "unexpected first line %q\n", l)
			return 1
		}
		baseURL = url
	case <-time.After(60 * time.Second):
		fmt.Fprintln(os.Stderr, "the workspace did not start")
		return 1
	}
	return m.Run()
}

// reply is one answer of the server with its body decoded when it is JSON.
type reply struct {
	status int
	raw    []byte
	json   map[string]any
}

func (r reply) str(path ...string) string {
	v, _ := dig(r.json, path...).(string)
	return v
}

func dig(v any, path ...string) any {
	for _, p := range path {
		m, ok := v.(map[string]any)
		if !ok {
			return nil
		}
		v = m[p]
	}
	return v
}

func send(t *testing.T, method, path, authorization, contentType string, body io.Reader) reply {
	t.Helper()
	req, err := http.NewRequest(method, baseURL+path, body)
	if err != nil {
		t.Fatal(err)
	}
	if authorization != "" {
		req.Header.Set("Authorization", authorization)
	}
	if contentType != "" {
		req.Header.Set("Content-Type", contentType)
	}
	resp, err := http.DefaultClient.Do(req)
	if err != nil {
		t.Fatalf("%s %s: %v", method, path, err)
	}
	defer resp.Body.Close()
	raw, err := io.ReadAll(resp.Body)
	if err != nil {
		t.Fatalf("%s %s: reading the body: %v", method, path, err)
	}
	r := reply{status: resp.StatusCode, raw: raw}
	_ = json.Unmarshal(raw, &r.json)
	return r
}

func sendJSON(t *testing.T, method, path, authorization string, body any) reply {
	t.Helper()
	var text []byte
	switch b := body.(type) {
	case string:
		text = []byte(b)
	default:
		var err error
		if text, err = json.Marshal(b); err != nil {
			t.Fatal(err)
		}
	}
	return send(t, method, path, authorization, "application/json", bytes.NewReader(text))
}

// multipartBody builds a form with one part per entry, like the shell's uploads.
type formPart struct {
	name, filename, contentType string
	content                     []byte
}

func multipartBody(t *testing.T, parts ...formPart) (io.Reader, string) {
	t.Helper()
	var buf bytes.Buffer
	w := multipart.NewWriter(&buf)
	for _, p := range parts {
		h := textproto.MIMEHeader{}
		disposition := fmt.Sprintf(`form-data; name=%q`, p.name)
		if p.filename != "" {
			disposition += fmt.Sprintf(`; filename=%q`, p.filename)
		}
		h.Set("Content-Disposition", disposition)
		if p.contentType != "" {
			h.Set("Content-Type", p.contentType)
		}
		pw, err := w.CreatePart(h)
		if err != nil {
			t.Fatal(err)
		}
		_, _ = pw.Write(p.content)
	}
	_ = w.Close()
	return &buf, w.FormDataContentType()
}

const (
	demoEmail    = "demo@kestrova.test"
	otherEmail   = "other@kestrova.test"
	demoPassword = "kestrova-demo"
)

// signIn signs in through the record API and returns the session token.
func signIn(t *testing.T, email string) string {
	t.Helper()
	r := sendJSON(t, "POST", "/api/collections/users/auth-with-password", "",
		map[string]string{"identity": email, "password": demoPassword})
	if r.status != http.StatusOK || r.str("token") == "" {
		t.Fatalf("sign-in of %s: %d %s", email, r.status, r.raw)
	}
	return r.str("token")
}

// fresh puts the seeded data back and empties the log and the faults.
func fresh(t *testing.T) {
	t.Helper()
	if r := send(t, "POST", "/__control/reset", "", "", nil); r.status != http.StatusOK {
		t.Fatalf("reset: %d %s", r.status, r.raw)
	}
}

func items(t *testing.T, r reply, path ...string) []map[string]any {
	t.Helper()
	list, ok := dig(r.json, path...).([]any)
	if !ok {
		t.Fatalf("no array at %v in %s", path, r.raw)
	}
	out := make([]map[string]any, len(list))
	for i, v := range list {
		out[i], _ = v.(map[string]any)
	}
	return out
}

func field(records []map[string]any, key string) []string {
	out := make([]string, len(records))
	for i, r := range records {
		out[i] = fmt.Sprint(r[key])
	}
	return out
}
