package server

import (
	"bufio"
	"bytes"
	"crypto/sha256"
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"mime"
	"mime/multipart"
	"net"
	"net/http"
	"strings"
	"sync"
	"time"
)

// ControlPrefix is where the test-only control surface lives; its own requests are neither
// logged nor subject to faults.
const ControlPrefix = "/__control/"

const (
	// Bodies are buffered whole up to this size so that upload parts can be hashed.
	logReadMax = 128 << 20
	// Text bodies are kept in the log up to this size.
	logBodyMax = 1 << 20
	// A slow fault outlasts the desktop client's 12-second request time-out by default.
	defaultSlowDelay = 13 * time.Second
)

// LoggedPart is one part of a multipart request as the log keeps it.
type LoggedPart struct {
	Name        string `json:"name"`
	Filename    string `json:"filename"`
	ContentType string `json:"content_type"`
	Size        int64  `json:"size"`
	SHA256      string `json:"sha256"`
}

// LoggedRequest is one request the server received.
type LoggedRequest struct {
	Seq           int64        `json:"seq"`
	Time          string       `json:"time"`
	Method        string       `json:"method"`
	Path          string       `json:"path"`
	Query         string       `json:"query"`
	Authorization string       `json:"authorization"`
	ContentType   string       `json:"content_type"`
	Body          string       `json:"body"`
	BodySize      int64        `json:"body_size"`
	BodyTruncated bool         `json:"body_truncated"`
	Parts         []LoggedPart `json:"parts"`
	Status        int          `json:"status"`
	Fault         string       `json:"fault"`
}

// FaultKind names what a fault does to the matching request.
type FaultKind string

const (
	FaultStatus  FaultKind = "status"   // the given status with an error body
	FaultEmpty   FaultKind = "empty"    // the given status (default 200) with an empty body
	FaultNotJSON FaultKind = "not_json" // the given status (default 200) with an HTML status line
	FaultSlow    FaultKind = "slow"     // wait delay_ms (default 13000), then answer normally
	FaultClose   FaultKind = "close"    // start a 200 reply, then drop the connection mid-body
)

// Fault is one armed fault. Nth counts matching requests from the moment the fault is set:
// 1 hits the next one; 0 hits every one. A fault with Nth > 0 is spent after it fires.
type Fault struct {
	ID      int64     `json:"id"`
	Method  string    `json:"method"`
	Path    string    `json:"path"`
	Nth     int       `json:"nth"`
	Kind    FaultKind `json:"kind"`
	Status  int       `json:"status"`
	DelayMS int       `json:"delay_ms"`
	Seen    int       `json:"seen"`
	Fired   int       `json:"fired"`
}

func (f *Fault) validate() error {
	switch f.Kind {
	case FaultStatus:
		if f.Status == 0 {
			f.Status = http.StatusInternalServerError
		}
	case FaultEmpty, FaultNotJSON:
		if f.Status == 0 {
			f.Status = http.StatusOK
		}
	case FaultSlow:
		if f.DelayMS == 0 {
			f.DelayMS = int(defaultSlowDelay / time.Millisecond)
		}
	case FaultClose:
	default:
		return fmt.Errorf("unknown fault kind %q", f.Kind)
	}
	if f.Status != 0 && (f.Status < 100 || f.Status > 999) {
		return fmt.Errorf("status %d out of range", f.Status)
	}
	if f.Nth < 0 || f.DelayMS < 0 {
		return errors.New("nth and delay_ms must not be negative")
	}
	if f.Path == "" {
		return errors.New("path is required")
	}
	return nil
}

// matches compares the method (empty or "*" for any) and the path (exact, or a prefix when
// the pattern ends in "*").
func (f *Fault) matches(method, path string) bool {
	if f.Method != "" && f.Method != "*" && !strings.EqualFold(f.Method, method) {
		return false
	}
	if p, ok := strings.CutSuffix(f.Path, "*"); ok {
		return strings.HasPrefix(path, p)
	}
	return f.Path == path
}

// Control holds the request log, the armed faults and the reports of scenario pages.
type Control struct {
	mu      sync.Mutex
	seq     int64
	faultID int64
	log     []*LoggedRequest
	faults  []*Fault
	reports []json.RawMessage
}

func NewControl() *Control { return &Control{} }

// Requests returns a copy of the log.
func (c *Control) Requests() []LoggedRequest {
	c.mu.Lock()
	defer c.mu.Unlock()
	out := make([]LoggedRequest, len(c.log))
	for i, r := range c.log {
		out[i] = *r
	}
	return out
}

func (c *Control) ClearLog() {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.log = nil
}

func (c *Control) AddFault(f Fault) (Fault, error) {
	if err := f.validate(); err != nil {
		return Fault{}, err
	}
	c.mu.Lock()
	defer c.mu.Unlock()
	c.faultID++
	f.ID, f.Seen, f.Fired = c.faultID, 0, 0
	c.faults = append(c.faults, &f)
	return f, nil
}

func (c *Control) Faults() []Fault {
	c.mu.Lock()
	defer c.mu.Unlock()
	out := make([]Fault, len(c.faults))
	for i, f := range c.faults {
		out[i] = *f
	}
	return out
}

func (c *Control) ClearFaults() {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.faults = nil
}

func (c *Control) AddReport(r json.RawMessage) {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.reports = append(c.reports, r)
}

func (c *Control) Reports() []json.RawMessage {
	c.mu.Lock()
	defer c.mu.Unlock()
	return append([]json.RawMessage{}, c.reports...)
}

func (c *Control) ClearAll() {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.log, c.faults, c.reports = nil, nil, nil
}

// takeFault counts the request against every armed fault and returns the first that fires.
func (c *Control) takeFault(method, path string) *Fault {
	c.mu.Lock()
	defer c.mu.Unlock()
	var fired *Fault
	kept := c.faults[:0]
	for _, f := range c.faults {
		if f.matches(method, path) {
			f.Seen++
			if fired == nil && (f.Nth == 0 || f.Seen == f.Nth) {
				f.Fired++
				hit := *f
				fired = &hit
				if f.Nth > 0 {
					continue
				}
			}
		}
		kept = append(kept, f)
	}
	c.faults = kept
	return fired
}

func (c *Control) record(entry *LoggedRequest) {
	c.mu.Lock()
	defer c.mu.Unlock()
	c.seq++
	entry.Seq = c.seq
	c.log = append(c.log, entry)
}

func (c *Control) setStatus(entry *LoggedRequest, status int) {
	c.mu.Lock()
	defer c.mu.Unlock()
	entry.Status = status
}

// Wrap logs every request and applies armed faults before the rest of the server sees it.
func (c *Control) Wrap(next http.Handler) http.Handler {
	return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		if strings.HasPrefix(r.URL.Path, ControlPrefix) {
			next.ServeHTTP(w, r)
			return
		}
		entry := c.capture(r)
		c.record(entry)
		rec := &statusRecorder{ResponseWriter: w}
		defer func() { c.setStatus(entry, rec.status()) }()

		if f := c.takeFault(r.Method, r.URL.Path); f != nil {
			c.mu.Lock()
			entry.Fault = string(f.Kind)
			c.mu.Unlock()
			if !applyFault(rec, r, f) {
				return
			}
		}
		next.ServeHTTP(rec, r)
	})
}

// capture reads the request body for the log and puts it back for the handler.
func (c *Control) capture(r *http.Request) *LoggedRequest {
	entry := &LoggedRequest{
		Time:          time.Now().UTC().Format(time.RFC3339Nano),
		Method:        r.Method,
		Path:          r.URL.Path,
		Query:         r.URL.RawQuery,
		Authorization: r.Header.Get("Authorization"),
		ContentType:   r.Header.Get("Content-Type"),
		Parts:         []LoggedPart{},
	}
	if r.Body == nil || r.Body == http.NoBody {
		return entry
	}
	body, err := io.ReadAll(io.LimitReader(r.Body, logReadMax+1))
	complete := err == nil && len(body) <= logReadMax
	entry.BodySize = int64(len(body))
	rest := r.Body
	r.Body = readCloser{io.MultiReader(bytes.NewReader(body), rest), rest}
	if !complete {
		entry.BodyTruncated = true
		return entry
	}

	mediaType, params, _ := mime.ParseMediaType(entry.ContentType)
	if strings.HasPrefix(mediaType, "multipart/") && params["boundary"] != "" {
		entry.Parts = multipartParts(body, params["boundary"])
		return entry
	}
	if len(body) > logBodyMax {
		body = body[:logBodyMax]
		entry.BodyTruncated = true
	}
	entry.Body = string(body)
	return entry
}

func multipartParts(body []byte, boundary string) []LoggedPart {
	parts := []LoggedPart{}
	mr := multipart.NewReader(bytes.NewReader(body), boundary)
	for {
		p, err := mr.NextRawPart()
		if err != nil {
			return parts
		}
		h := sha256.New()
		n, _ := io.Copy(h, p)
		parts = append(parts, LoggedPart{
			Name:        p.FormName(),
			Filename:    p.FileName(),
			ContentType: p.Header.Get("Content-Type"),
			Size:        n,
			SHA256:      hex.EncodeToString(h.Sum(nil)),
		})
	}
}

// applyFault answers for the faulted request; it returns true when the request should go on
// to the server as usual (after a delay).
func applyFault(w http.ResponseWriter, r *http.Request, f *Fault) bool {
	switch f.Kind {
	case FaultStatus:
		writeAPIError(w, f.Status, "Injected fault.")
	case FaultEmpty:
		w.Header().Set("Content-Type", "application/json")
		w.Header().Set("Content-Length", "0")
		w.WriteHeader(f.Status)
	case FaultNotJSON:
		w.Header().Set("Content-Type", "text/html; charset=utf-8")
		w.WriteHeader(f.Status)
		// A bare status line, like a proxy's error page.
		_, _ = fmt.Fprintf(w, "<html><body><h1>%d %s</h1></body></html>", f.Status, http.StatusText(f.Status))
	case FaultSlow:
		select {
		case <-time.After(time.Duration(f.DelayMS) * time.Millisecond):
			return true
		case <-r.Context().Done():
		}
	case FaultClose:
		w.Header().Set("Content-Type", "application/json")
		w.Header().Set("Content-Length", "4096")
		w.WriteHeader(http.StatusOK)
		_, _ = io.WriteString(w, `{"items":[{"id":"`)
		_ = http.NewResponseController(w).Flush()
		// The server drops the connection without finishing the reply.
		panic(http.ErrAbortHandler)
	}
	return false
}

type readCloser struct {
	io.Reader
	io.Closer
}

// statusRecorder remembers the status for the log and keeps flushing and hijacking working.
type statusRecorder struct {
	http.ResponseWriter
	mu   sync.Mutex
	code int
}

func (s *statusRecorder) WriteHeader(code int) {
	s.mu.Lock()
	if s.code == 0 {
		s.code = code
	}
	s.mu.Unlock()
	s.ResponseWriter.WriteHeader(code)
}

func (s *statusRecorder) Write(b []byte) (int, error) {
	s.mu.Lock()
	if s.code == 0 {
		s.code = http.StatusOK
	}
	s.mu.Unlock()
	return s.ResponseWriter.Write(b)
}

func (s *statusRecorder) status() int {
	s.mu.Lock()
	defer s.mu.Unlock()
	return s.code
}

func (s *statusRecorder) Unwrap() http.ResponseWriter { return s.ResponseWriter }

func (s *statusRecorder) Flush() {
	_ = http.NewResponseController(s.ResponseWriter).Flush()
}

func (s *statusRecorder) Hijack() (net.Conn, *bufio.ReadWriter, error) {
	return http.NewResponseController(s.ResponseWriter).Hijack()
}
