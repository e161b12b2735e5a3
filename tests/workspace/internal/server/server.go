// Package server is a PocketBase workspace with the collections and /v1 endpoints that the
// desktop shell talks to, for tests and demos on one machine.
package server

import (
	"context"
	"encoding/json"
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"path/filepath"
	"strings"

	"github.com/pocketbase/pocketbase/apis"
	"github.com/pocketbase/pocketbase/core"
	"github.com/pocketbase/pocketbase/tools/router"
)

// Options are the command line's settings.
type Options struct {
	Port         int
	DataDir      string
	PageDir      string // holds public/ and node_modules/pocketbase
	Control      bool
	DemoPassword string
	Stdout       io.Writer
	Stderr       io.Writer
}

// Run serves the workspace until ctx ends.
func Run(ctx context.Context, opts Options) error {
	if opts.DemoPassword == "" {
		opts.DemoPassword = DefaultDemoPassword
	}
	app := core.NewBaseApp(core.BaseAppConfig{DataDir: opts.DataDir})
	if err := app.Bootstrap(); err != nil {
		return fmt.Errorf("bootstrap: %w", err)
	}
	defer app.ResetBootstrapState()
	if err := app.RunAllMigrations(); err != nil {
		return fmt.Errorf("migrations: %w", err)
	}
	if n, err := app.CountRecords("users"); err != nil {
		return err
	} else if n == 0 {
		if err := Seed(app, opts.DemoPassword); err != nil {
			return fmt.Errorf("seed: %w", err)
		}
	}

	// Only the loopback interface: the demo password is public.
	listener, err := net.Listen("tcp", fmt.Sprintf("127.0.0.1:%d", opts.Port))
	if err != nil {
		return fmt.Errorf("listen: %w", err)
	}
	url := "http://" + listener.Addr().String()

	settings := app.Settings()
	settings.Meta.AppName = "Kestrova"
	settings.Meta.AppURL = url
	if err := app.Save(settings); err != nil {
		return fmt.Errorf("settings: %w", err)
	}

	var control *Control
	if opts.Control {
		control = NewControl()
	}
	app.OnServe().BindFunc(func(se *core.ServeEvent) error {
		se.Listener = listener
		se.InstallerFunc = nil
		bindV1Routes(se.Router)
		if control != nil {
			bindControlRoutes(se.Router, control, opts.DemoPassword)
		}
		bindPageRoutes(se.Router, opts.PageDir)
		if err := se.Next(); err != nil {
			return err
		}
		var handler http.Handler = strictAuthorization(se.Server.Handler)
		if control != nil {
			handler = control.Wrap(handler)
		}
		se.Server.Handler = handler
		fmt.Fprintf(opts.Stdout, "listening %s\n", url)
		fmt.Fprintf(opts.Stderr, "demo user: %s, password: %s\n", DemoEmail, opts.DemoPassword)
		return nil
	})

	go func() {
		<-ctx.Done()
		_ = app.OnTerminate().Trigger(&core.TerminateEvent{App: app})
	}()
	return apis.Serve(app, apis.ServeConfig{HttpAddr: listener.Addr().String()})
}

func bindPageRoutes(r *router.Router[*core.RequestEvent], pageDir string) {
	sdk := filepath.Join(pageDir, "node_modules", "pocketbase", "dist", "pocketbase.es.mjs")
	r.GET("/vendor/pocketbase.es.mjs", func(e *core.RequestEvent) error {
		body, err := os.ReadFile(sdk)
		if err != nil {
			return e.NotFoundError("The PocketBase SDK is not installed; run npm ci in the page folder.", nil)
		}
		return e.Blob(http.StatusOK, "text/javascript; charset=utf-8", body)
	})
	// Unknown paths get index.html, so the page's own router handles /auth/login, /board/…
	r.GET("/{path...}", apis.Static(os.DirFS(filepath.Join(pageDir, "public")), true))
}

func bindControlRoutes(r *router.Router[*core.RequestEvent], c *Control, demoPassword string) {
	g := r.Group("/__control")
	g.GET("/log", func(e *core.RequestEvent) error {
		return e.JSON(http.StatusOK, map[string]any{"requests": c.Requests()})
	})
	g.DELETE("/log", func(e *core.RequestEvent) error {
		c.ClearLog()
		return e.NoContent(http.StatusNoContent)
	})
	g.GET("/faults", func(e *core.RequestEvent) error {
		return e.JSON(http.StatusOK, map[string]any{"faults": c.Faults()})
	})
	g.POST("/faults", func(e *core.RequestEvent) error {
		var f Fault
		if err := json.NewDecoder(e.Request.Body).Decode(&f); err != nil {
			return e.BadRequestError("The body must be a fault object.", nil)
		}
		added, err := c.AddFault(f)
		if err != nil {
			return e.BadRequestError(err.Error(), nil)
		}
		return e.JSON(http.StatusOK, map[string]any{"fault": added})
	})
	g.DELETE("/faults", func(e *core.RequestEvent) error {
		c.ClearFaults()
		return e.NoContent(http.StatusNoContent)
	})
	g.POST("/reset", func(e *core.RequestEvent) error {
		if err := Reset(e.App, demoPassword); err != nil {
			return e.InternalServerError("Reset failed.", err)
		}
		c.ClearAll()
		return e.JSON(http.StatusOK, map[string]any{"reset": true})
	})
	g.POST("/seed-many", func(e *core.RequestEvent) error {
		if err := SeedMany(e.App, demoPassword); err != nil {
			return e.InternalServerError("Seeding failed.", err)
		}
		return e.JSON(http.StatusOK, map[string]any{"seeded": true})
	})
	g.POST("/seed-inbox-only", func(e *core.RequestEvent) error {
		if err := SeedInboxOnly(e.App, demoPassword); err != nil {
			return e.InternalServerError("Seeding failed.", err)
		}
		return e.JSON(http.StatusOK, map[string]any{"seeded": true})
	})
	g.GET("/reports", func(e *core.RequestEvent) error {
		return e.JSON(http.StatusOK, map[string]any{"reports": c.Reports()})
	})
	g.POST("/reports", func(e *core.RequestEvent) error {
		var report json.RawMessage
		if err := json.NewDecoder(e.Request.Body).Decode(&report); err != nil {
			return e.BadRequestError("A report must be JSON.", nil)
		}
		c.AddReport(report)
		return e.NoContent(http.StatusNoContent)
	})
	// A file offered for download under whatever name the test asks for: the client alone must
	// keep that name safe.
	g.GET("/download", func(e *core.RequestEvent) error {
		query := e.Request.URL.Query()
		quoted := strings.NewReplacer(`\`, `\\`, `"`, `\"`).Replace(query.Get("name"))
		e.Response.Header().Set("Content-Disposition", `attachment; filename="`+quoted+`"`)
		return e.Blob(http.StatusOK, "application/octet-stream", []byte(query.Get("body")))
	})
	// A redirect to wherever the test asks, another origin or another scheme.
	g.GET("/redirect", func(e *core.RequestEvent) error {
		return e.Redirect(http.StatusFound, e.Request.URL.Query().Get("to"))
	})
}
