// Command kestrova-workspace runs the test and demo workspace:
//
//	kestrova-workspace serve [--port N] [--data DIR] [--page DIR] [--control] [--demo-password PW]
//
// When it is ready it prints "listening http://127.0.0.1:PORT" on standard output.
package main

import (
	"context"
	"flag"
	"fmt"
	"os"
	"os/signal"
	"syscall"

	"kestrova/workspace/internal/server"
)

// defaultPageDir is set at build time to the page folder of the source tree; a plain
// "go run" from this module's folder finds it as ./page.
var defaultPageDir = "page"

func main() {
	if len(os.Args) < 2 || os.Args[1] != "serve" {
		fmt.Fprintln(os.Stderr, "usage: kestrova-workspace serve [--port N] [--data DIR] [--page DIR] [--control] [--demo-password PW]")
		os.Exit(2)
	}
	flags := flag.NewFlagSet("serve", flag.ExitOnError)
	port := flags.Int("port", 8090, "port on 127.0.0.1; 0 picks a free one")
	data := flags.String("data", "", "data folder; a temporary one, removed at exit, when empty")
	page := flags.String("page", defaultPageDir, "folder with public/ and node_modules/ of the workspace page")
	control := flags.Bool("control", false, "turn on the test control surface under /__control/")
	password := flags.String("demo-password", server.DefaultDemoPassword, "password of the seeded users")
	_ = flags.Parse(os.Args[2:])

	dataDir := *data
	if dataDir == "" {
		tmp, err := os.MkdirTemp("", "kestrova-workspace-")
		if err != nil {
			fmt.Fprintln(os.Stderr, "kestrova-workspace:", err)
			os.Exit(1)
		}
		defer os.RemoveAll(tmp)
		dataDir = tmp
	}

	ctx, stop := signal.NotifyContext(context.Background(), os.Interrupt, syscall.SIGTERM)
	defer stop()
	err := server.Run(ctx, server.Options{
		Port: *port, DataDir: dataDir, PageDir: *page, Control: *control,
		DemoPassword: *password, Stdout: os.Stdout, Stderr: os.Stderr,
	})
	if err != nil {
		fmt.Fprintln(os.Stderr, "kestrova-workspace:", err)
		stop()
		if *data == "" {
			os.RemoveAll(dataDir)
		}
		os.Exit(1)
	}
}
