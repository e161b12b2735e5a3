package server

import (
	"fmt"
	"time"

	"github.com/pocketbase/pocketbase/core"
	"github.com/pocketbase/pocketbase/tools/filesystem"
)

// Demo sign-in. The server only ever listens on the loopback interface, and the password
// can be replaced on the command line.
const (
	DemoEmail           = "demo@kestrova.test"
	DefaultDemoPassword = "kestrova-demo"
	OtherEmail          = "other@kestrova.test"
	ManyEmail           = "many@kestrova.test"
	InboxOnlyEmail      = "inboxonly@kestrova.test"
)

// Seeded record ids stay the same across starts and resets so that tests can name them.
const (
	DemoUserID  = "demouser0000001"
	OtherUserID = "otheruser000001"
	ManyUserID  = "manyuser0000001"

	InboxOnlyUserID  = "inboxonlyuser01"
	InboxOnlyBoardID = "brdinboxonly001"
	InboxOnlyCardID  = "crdinboxonly001"
	InboxOnlyNoteID  = "notinboxonly001"

	FolderClientsID  = "fldclients00001"
	FolderAcmeID     = "fldacme00000001"
	FolderInternalID = "fldinternal0001"

	BoardLaunchID   = "brdlaunch000001"
	BoardRoadmapID  = "brdroadmap00001"
	BoardPersonalID = "brdpersonal0001"
	BoardInboxID    = "brdinbox0000001"
	BoardPrivateID  = "brdprivate00001"

	ListLaunchTodoID  = "lstlaunchtodo01"
	ListLaunchDoingID = "lstlaunchdoing1"
	ListLaunchDoneID  = "lstlaunchdone01"
	ListRoadmapNowID  = "lstroadmapnow01"
	ListPersonalID    = "lstpersonal0001"
	ListInboxID       = "lstinbox0000001"
	ListPrivateID     = "lstprivate00001"

	CardWelcomeID  = "crdwelcome00001"
	CardLaunchID   = "crdlaunch000001"
	CardArchivedID = "crdarchived0001"
	CardDeletedID  = "crddeleted00001"
	CardInboxID    = "crdinbox0000001"
	CardPrivateID  = "crdprivate00001"

	NoteLaunchID   = "notlaunch000001"
	NoteArchivedID = "notarchived0001"

	FileWelcomeID = "filwelcome00001"
)

// The many user has more folders and boards than one page of a listing holds. Folders and
// boards are numbered from 1 and created in that order; folder n (n > 1) sits in folder
// n-1 when n is even and at the top level otherwise, except the last, which sits in the
// first, so a path can span pages. Board n sits in folder n when there is one. The last
// board by name, "Many board 600", holds the card "Paging needle".
const (
	ManyFolderCount = 350
	ManyBoardCount  = 600
	ManyNeedleID    = "crdmanyneedle01"
)

func ManyFolderID(n int) string { return fmt.Sprintf("fldmany%08d", n) }
func ManyBoardID(n int) string  { return fmt.Sprintf("brdmany%08d", n) }

func manyRecords() []seedRecord {
	records := make([]seedRecord, 0, ManyFolderCount+ManyBoardCount+2)
	for n := 1; n <= ManyFolderCount; n++ {
		fields := map[string]any{"name": fmt.Sprintf("Many folder %03d", n), "owner": ManyUserID}
		switch {
		case n == ManyFolderCount:
			fields["parent"] = ManyFolderID(1)
		case n > 1 && n%2 == 0:
			fields["parent"] = ManyFolderID(n - 1)
		}
		records = append(records, seedRecord{"folders", ManyFolderID(n), fields})
	}
	for n := 1; n <= ManyBoardCount; n++ {
		fields := map[string]any{"name": fmt.Sprintf("Many board %03d", n), "icon": "Cards", "kind": "board", "members": []string{ManyUserID}}
		if n <= ManyFolderCount {
			fields["parent"] = ManyFolderID(n)
		}
		records = append(records, seedRecord{"boards", ManyBoardID(n), fields})
	}
	records = append(records,
		seedRecord{"lists", "lstmanyneedle01", map[string]any{"name": "To do", "board": ManyBoardID(ManyBoardCount), "index": 0, "category": "todo"}},
		seedRecord{"cards", ManyNeedleID, map[string]any{"title": "Paging needle", "board": ManyBoardID(ManyBoardCount), "list": "lstmanyneedle01", "position": 1000}})
	return records
}

// The inbox-only user's workspace has no board besides the inbox, so a boards listing that
// leaves the inbox out is empty. Its inbox holds a card and a note; every title holds "Only".
func inboxOnlyRecords() []seedRecord {
	return []seedRecord{
		{"boards", InboxOnlyBoardID, map[string]any{"name": "Only inbox", "icon": "tray", "kind": "inbox", "members": []string{InboxOnlyUserID}}},
		{"lists", "lstinboxonly001", map[string]any{"name": "Inbox", "board": InboxOnlyBoardID, "index": 0, "category": "todo"}},
		{"cards", InboxOnlyCardID, map[string]any{"title": "Only idea", "board": InboxOnlyBoardID, "list": "lstinboxonly001", "position": 1000}},
		{"notes", InboxOnlyNoteID, map[string]any{"title": "Only note", "board": InboxOnlyBoardID}},
	}
}

type seedRecord struct {
	collection string
	id         string
	fields     map[string]any
}

func seedRecords() []seedRecord {
	deletedAt := time.Date(2026, 1, 5, 9, 30, 0, 0, time.UTC).Format("2006-01-02 15:04:05.000Z")
	return []seedRecord{
		{"folders", FolderClientsID, map[string]any{"name": "Clients", "owner": DemoUserID}},
		{"folders", FolderAcmeID, map[string]any{"name": "Acme", "parent": FolderClientsID, "owner": DemoUserID}},
		{"folders", FolderInternalID, map[string]any{"name": "Internal", "owner": DemoUserID}},

		{"boards", BoardLaunchID, map[string]any{"name": "Launch", "icon": "Rocket", "parent": FolderAcmeID, "kind": "board", "members": []string{DemoUserID}}},
		{"boards", BoardRoadmapID, map[string]any{"name": "Roadmap", "icon": "Flag", "parent": FolderClientsID, "kind": "board", "members": []string{DemoUserID}}},
		{"boards", BoardPersonalID, map[string]any{"name": "Personal", "icon": "Coffee", "kind": "board", "members": []string{DemoUserID}}},
		{"boards", BoardInboxID, map[string]any{"name": "Inbox", "icon": "Stack", "kind": "inbox", "members": []string{DemoUserID}}},
		{"boards", BoardPrivateID, map[string]any{"name": "Private plans", "icon": "Lightbulb", "kind": "board", "members": []string{OtherUserID}}},

		{"lists", ListLaunchTodoID, map[string]any{"name": "To do", "board": BoardLaunchID, "index": 0, "category": "todo", "color": "slate"}},
		{"lists", ListLaunchDoingID, map[string]any{"name": "Doing", "board": BoardLaunchID, "index": 1, "category": "in_progress", "color": "amber"}},
		{"lists", ListLaunchDoneID, map[string]any{"name": "Done", "board": BoardLaunchID, "index": 2, "category": "done", "color": "green"}},
		{"lists", ListRoadmapNowID, map[string]any{"name": "Now", "board": BoardRoadmapID, "index": 0, "category": "todo", "color": "blue"}},
		{"lists", ListPersonalID, map[string]any{"name": "Errands", "board": BoardPersonalID, "index": 0, "category": "todo", "color": ""}},
		{"lists", ListInboxID, map[string]any{"name": "Inbox", "board": BoardInboxID, "index": 0, "category": "todo", "color": ""}},
		{"lists", ListPrivateID, map[string]any{"name": "Secret", "board": BoardPrivateID, "index": 0, "category": "todo", "color": "red"}},

		{"cards", CardWelcomeID, map[string]any{"title": "Welcome to Kestrova", "description": "This card has a file to download.", "board": BoardLaunchID, "list": ListLaunchTodoID, "position": 1000, "files": []string{FileWelcomeID}}},
		{"cards", CardLaunchID, map[string]any{"title": "Plan the launch party", "board": BoardLaunchID, "list": ListLaunchTodoID, "position": 2500}},
		{"cards", CardArchivedID, map[string]any{"title": "Old launch plan", "board": BoardLaunchID, "list": ListLaunchDoneID, "position": 1000, "archived": true}},
		{"cards", CardDeletedID, map[string]any{"title": "Launch draft (deleted)", "board": BoardLaunchID, "list": ListLaunchDoneID, "position": 2000, "deleted_at": deletedAt}},
		{"cards", CardInboxID, map[string]any{"title": "Launch idea from the inbox", "board": BoardInboxID, "list": ListInboxID, "position": 1000}},
		{"cards", CardPrivateID, map[string]any{"title": "Launch secret", "board": BoardPrivateID, "list": ListPrivateID, "position": 1000}},

		{"notes", NoteLaunchID, map[string]any{"title": "Launch checklist", "body": "<p>Venue, guests, cake.</p>", "board": BoardLaunchID}},
		{"notes", NoteArchivedID, map[string]any{"title": "Launch retro (archived)", "board": BoardLaunchID, "archived": true}},
	}
}

// Seed fills an empty workspace with the demo users and their boards.
func Seed(app core.App, demoPassword string) error {
	return app.RunInTransaction(func(tx core.App) error {
		for _, u := range []struct{ id, email, username, name string }{
			{DemoUserID, DemoEmail, "demo", "Demo User"},
			{OtherUserID, OtherEmail, "other", "Other User"},
		} {
			if err := saveSeedUser(tx, u.id, u.email, u.username, u.name, demoPassword); err != nil {
				return err
			}
		}

		files, err := tx.FindCollectionByNameOrId("files")
		if err != nil {
			return err
		}
		content := []byte("Welcome to the Kestrova demo workspace.\n")
		f, err := filesystem.NewFileFromBytes(content, "welcome.txt")
		if err != nil {
			return err
		}
		fr := core.NewRecord(files)
		fr.Set("id", FileWelcomeID)
		fr.Set("file", f)
		fr.Set("name", "welcome.txt")
		fr.Set("mime", "text/plain")
		fr.Set("size", len(content))
		fr.Set("owner", DemoUserID)
		if err := tx.Save(fr); err != nil {
			return fmt.Errorf("seed file: %w", err)
		}

		return saveSeedRecords(tx, seedRecords())
	})
}

func saveSeedUser(tx core.App, id, email, username, name, password string) error {
	users, err := tx.FindCollectionByNameOrId("users")
	if err != nil {
		return err
	}
	r := core.NewRecord(users)
	r.Set("id", id)
	r.SetEmail(email)
	r.SetPassword(password)
	r.SetVerified(true)
	r.Set("username", username)
	r.Set("name", name)
	if err := tx.Save(r); err != nil {
		return fmt.Errorf("seed user %s: %w", email, err)
	}
	return nil
}

func saveSeedRecords(tx core.App, records []seedRecord) error {
	for _, s := range records {
		c, err := tx.FindCollectionByNameOrId(s.collection)
		if err != nil {
			return err
		}
		r := core.NewRecord(c)
		r.Set("id", s.id)
		for k, v := range s.fields {
			r.Set(k, v)
		}
		if err := tx.Save(r); err != nil {
			return fmt.Errorf("seed %s %s: %w", s.collection, s.id, err)
		}
	}
	return nil
}

// SeedMany adds the many user and their folders and boards, once; a reset removes them
// again. Kept out of the normal seed so that starts and resets stay quick.
func SeedMany(app core.App, password string) error {
	return seedUserOnce(app, ManyUserID, ManyEmail, "many", "Many Boards", password, manyRecords())
}

// SeedInboxOnly adds the inbox-only user and their inbox, once; a reset removes them again.
func SeedInboxOnly(app core.App, password string) error {
	return seedUserOnce(app, InboxOnlyUserID, InboxOnlyEmail, "inboxonly", "Inbox Only", password, inboxOnlyRecords())
}

func seedUserOnce(app core.App, id, email, username, name, password string, records []seedRecord) error {
	return app.RunInTransaction(func(tx core.App) error {
		if _, err := tx.FindRecordById("users", id); err == nil {
			return nil
		}
		if err := saveSeedUser(tx, id, email, username, name, password); err != nil {
			return err
		}
		return saveSeedRecords(tx, records)
	})
}

// seededCollections lists what a reset empties, children before parents.
var seededCollections = []string{"cards", "notes", "lists", "files", "boards", "folders", "users"}

// Reset drops every workspace record and seeds the demo data again.
func Reset(app core.App, demoPassword string) error {
	err := app.RunInTransaction(func(tx core.App) error {
		for _, name := range seededCollections {
			records, err := tx.FindAllRecords(name)
			if err != nil {
				return err
			}
			for _, r := range records {
				if err := tx.Delete(r); err != nil {
					return fmt.Errorf("reset %s %s: %w", name, r.Id, err)
				}
			}
		}
		return nil
	})
	if err != nil {
		return err
	}
	return Seed(app, demoPassword)
}
