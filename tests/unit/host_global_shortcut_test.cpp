// The shortcut syntax every backend shares: modifier words and one key joined by "+".

#include "host/global_shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::host {
namespace {

// Each accepted text must parse, print in its normal form, and that printed form must parse back
// to the same key. The normal form lists modifiers as super, ctrl, alt, shift whatever order they
// came in, so "shift+ctrl+alt+super+z" prints "super+ctrl+alt+shift+z". A modifier given twice
// prints once, and other names fold into one spelling, for example "cmd", "command" and "meta" all
// print "super".
TEST(ShortcutSyntax, accepted_texts_and_their_normal_form) {
    const struct {
        std::string text;
        std::string normal;
    } cases[] = {
        // modifiers and their other names
        {"alt+space", "alt+space"},
        {"option+space", "alt+space"},
        {"ctrl+k", "ctrl+k"},
        {"control+k", "ctrl+k"},
        {"cmd+k", "super+k"},
        {"command+k", "super+k"},
        {"meta+k", "super+k"},
        {"super+k", "super+k"},
        {"shift+ctrl+alt+super+z", "super+ctrl+alt+shift+z"},
        {"alt+alt+x", "alt+x"},
        // keys
        {"f12", "f12"},
        {"ctrl+f1", "ctrl+f1"},
        {"ctrl+f24", "ctrl+f24"},
        {"alt+0", "alt+0"},
        {"alt+9", "alt+9"},
        {"ctrl+comma", "ctrl+comma"},
        {"ctrl+backquote", "ctrl+backquote"},
        {"ctrl+return", "ctrl+enter"},
        {"esc", "escape"},
        {"shift+del", "shift+delete"},
        {"ctrl+pagedown", "ctrl+pagedown"},
        {"super+left", "super+left"},
        // the key may come first; case and white space around parts do not matter
        {"space+alt", "alt+space"},
        {"ALT+Space", "alt+space"},
        {" ctrl + shift + k ", "ctrl+shift+k"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_shortcut(c.text);
        // ASSERT rather than EXPECT because the next two lines dereference parsed; a refused text
        // ends the test here and prints the parser's message.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(shortcut_text(*parsed), c.normal) << c.text;
        // The second parse is dereferenced without a check, so a normal form that failed to parse
        // would end the run at this line.
        EXPECT_EQ(parse_shortcut(shortcut_text(*parsed))->key, parsed->key) << c.text;
    }
}

// A refused text must fail with exactly the listed message. Text of white space only counts as
// empty. Two names that are not modifiers give "more than one key". Unknown names are quoted as
// written, inner space included ("sp ace"). Function keys run from f1 to f24 with no leading zero,
// so f0, f25 and f01 are refused.
TEST(ShortcutSyntax, refused_texts_say_why) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "empty shortcut"},
        {" \t", "empty shortcut"},
        {"alt+", "empty part"},
        {"+space", "empty part"},
        {"alt++space", "empty part"},
        {"alt", "no key"},
        {"ctrl+shift", "no key"},
        {"a+b", "more than one key"},
        {"alt+space+k", "more than one key"},
        {"alt+foo", "unknown key 'foo'"},
        {"hyper+x", "unknown key 'hyper'"},
        {"commandorcontrol+k", "unknown key 'commandorcontrol'"},
        {"f0", "unknown key 'f0'"},
        {"f25", "unknown key 'f25'"},
        {"f01", "unknown key 'f01'"},
        {"alt+plus", "unknown key 'plus'"},
        {"alt+,", "unknown key ','"},
        {"alt+\xc3\xa4", "unknown key '\xc3\xa4'"},
        {"alt+sp ace", "unknown key 'sp ace'"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_shortcut(c.text);
        // ASSERT because the next line reads error(), which a successful parse would not hold.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace kestrova::host
