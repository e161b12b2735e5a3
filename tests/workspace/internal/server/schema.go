package server

import (
	"github.com/pocketbase/pocketbase/core"
	m "github.com/pocketbase/pocketbase/migrations"
	"github.com/pocketbase/pocketbase/tools/types"
)

// UploadMaxBytes is the largest file the workspace takes, in an upload or as a cover image.
const UploadMaxBytes int64 = 52428800

// Rules shared by the collections that hang off a board: a user reaches a record only
// through a board whose members include them.
const (
	memberRule      = `@request.auth.id != "" && members.id ?= @request.auth.id`
	boardMemberRule = `@request.auth.id != "" && board.members.id ?= @request.auth.id`
	ownerRule       = `@request.auth.id != "" && owner = @request.auth.id`
)

func init() {
	m.Register(createWorkspaceCollections, nil, "1767225600_workspace_collections.go")
}

func setRules(c *core.Collection, rule string) {
	c.ListRule = types.Pointer(rule)
	c.ViewRule = types.Pointer(rule)
	c.CreateRule = types.Pointer(rule)
	c.UpdateRule = types.Pointer(rule)
	c.DeleteRule = types.Pointer(rule)
}

func addTimestamps(c *core.Collection) {
	c.Fields.Add(&core.AutodateField{Name: "created", OnCreate: true})
	c.Fields.Add(&core.AutodateField{Name: "updated", OnCreate: true, OnUpdate: true})
}

func createWorkspaceCollections(app core.App) error {
	users, err := app.FindCollectionByNameOrId("users")
	if err != nil {
		return err
	}
	users.Fields.Add(&core.TextField{Name: "username", Max: 100})
	if err := app.Save(users); err != nil {
		return err
	}

	folders := core.NewBaseCollection("folders", "pbc_ws_folders01")
	setRules(folders, ownerRule)
	folders.Fields.Add(&core.TextField{Name: "name", Required: true, Max: 200})
	folders.Fields.Add(&core.RelationField{Name: "owner", CollectionId: users.Id, MaxSelect: 1, Required: true, CascadeDelete: true})
	addTimestamps(folders)
	if err := app.Save(folders); err != nil {
		return err
	}
	// A folder's parent is a folder, so the relation can only be added once the collection exists.
	folders.Fields.Add(&core.RelationField{Name: "parent", CollectionId: folders.Id, MaxSelect: 1})
	if err := app.Save(folders); err != nil {
		return err
	}

	boards := core.NewBaseCollection("boards", "pbc_ws_boards001")
	setRules(boards, memberRule)
	boards.Fields.Add(&core.TextField{Name: "name", Required: true, Max: 200})
	boards.Fields.Add(&core.TextField{Name: "icon", Max: 64})
	boards.Fields.Add(&core.RelationField{Name: "parent", CollectionId: folders.Id, MaxSelect: 1})
	boards.Fields.Add(&core.SelectField{Name: "kind", Values: []string{"board", "inbox"}, MaxSelect: 1, Required: true})
	boards.Fields.Add(&core.RelationField{Name: "members", CollectionId: users.Id, MaxSelect: 100})
	addTimestamps(boards)
	if err := app.Save(boards); err != nil {
		return err
	}

	lists := core.NewBaseCollection("lists", "pbc_ws_lists0001")
	setRules(lists, boardMemberRule)
	lists.Fields.Add(&core.TextField{Name: "name", Required: true, Max: 200})
	lists.Fields.Add(&core.RelationField{Name: "board", CollectionId: boards.Id, MaxSelect: 1, Required: true, CascadeDelete: true})
	lists.Fields.Add(&core.NumberField{Name: "index"})
	lists.Fields.Add(&core.TextField{Name: "category", Max: 64})
	lists.Fields.Add(&core.TextField{Name: "color", Max: 64})
	addTimestamps(lists)
	if err := app.Save(lists); err != nil {
		return err
	}

	files := core.NewBaseCollection("files", "pbc_ws_files0001")
	setRules(files, ownerRule)
	files.Fields.Add(&core.FileField{Name: "file", MaxSelect: 1, MaxSize: UploadMaxBytes, Required: true})
	files.Fields.Add(&core.TextField{Name: "name", Max: 1000})
	files.Fields.Add(&core.TextField{Name: "mime", Max: 255})
	files.Fields.Add(&core.NumberField{Name: "size", OnlyInt: true})
	files.Fields.Add(&core.RelationField{Name: "owner", CollectionId: users.Id, MaxSelect: 1, Required: true, CascadeDelete: true})
	addTimestamps(files)
	if err := app.Save(files); err != nil {
		return err
	}

	cards := core.NewBaseCollection("cards", "pbc_ws_cards0001")
	setRules(cards, boardMemberRule)
	// A new card must go into a list of its own board.
	cards.CreateRule = types.Pointer(boardMemberRule + ` && (list = "" || list.board = board)`)
	cards.Fields.Add(&core.TextField{Name: "title", Required: true, Max: 300})
	cards.Fields.Add(&core.TextField{Name: "description", Max: 10000})
	cards.Fields.Add(&core.RelationField{Name: "board", CollectionId: boards.Id, MaxSelect: 1, Required: true, CascadeDelete: true})
	cards.Fields.Add(&core.RelationField{Name: "list", CollectionId: lists.Id, MaxSelect: 1})
	cards.Fields.Add(&core.NumberField{Name: "position"})
	cards.Fields.Add(&core.RelationField{Name: "files", CollectionId: files.Id, MaxSelect: 1000})
	// The cover endpoint checks the declared type itself, so the field takes any content.
	cards.Fields.Add(&core.FileField{Name: "cover", MaxSelect: 1, MaxSize: UploadMaxBytes})
	cards.Fields.Add(&core.JSONField{Name: "links"})
	cards.Fields.Add(&core.BoolField{Name: "archived"})
	cards.Fields.Add(&core.DateField{Name: "deleted_at"})
	addTimestamps(cards)
	if err := app.Save(cards); err != nil {
		return err
	}

	notes := core.NewBaseCollection("notes", "pbc_ws_notes0001")
	setRules(notes, boardMemberRule)
	notes.Fields.Add(&core.TextField{Name: "title", Required: true, Max: 300})
	notes.Fields.Add(&core.EditorField{Name: "body"})
	notes.Fields.Add(&core.RelationField{Name: "board", CollectionId: boards.Id, MaxSelect: 1, Required: true, CascadeDelete: true})
	notes.Fields.Add(&core.BoolField{Name: "archived"})
	notes.Fields.Add(&core.DateField{Name: "deleted_at"})
	addTimestamps(notes)
	return app.Save(notes)
}
