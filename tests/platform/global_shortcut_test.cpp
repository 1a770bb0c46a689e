// Global shortcuts: the text form read into modifiers and a key, and the
// headless shell's registration, refusal and presses through the shell's
// own page commands.
#include "platform/global_shortcut.hpp"

#include <gtest/gtest.h>

#include "platform/headless/headless_shell.hpp"

namespace qivo::platform {
namespace {

using namespace shortcut_mod;

TEST(ParseShortcut, ModifiersInAnyCaseAndOneUsableKey) {
    struct Case {
        const char* text;
        std::optional<ParsedShortcut> parsed;
    } cases[] = {
        {"Control+Shift+G", ParsedShortcut{kControl | kShift, 'g'}},
        {"Alt+F13", ParsedShortcut{kAlt, 0xffbe + 12}},
        {"A", ParsedShortcut{0, 'a'}},
        {"super+control+7", ParsedShortcut{kSuper | kControl, '7'}},
        {"Shift+PageDown", ParsedShortcut{kShift, 0xff56}},
        {"F24", ParsedShortcut{0, 0xffbe + 23}},
        {"Space", ParsedShortcut{0, 0x20}},
        {"Shift", std::nullopt},
        {"Control+~", std::nullopt},
        {"F25", std::nullopt},
        {"F0", std::nullopt},
        {"F01", std::nullopt},
        {"Control+Control+G", std::nullopt},
        {"G+Control", std::nullopt},
        {"Control++G", std::nullopt},
        {"Control+G+", std::nullopt},
        {"", std::nullopt},
        {"Control+GG", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_shortcut(c.text), c.parsed) << c.text;
}

TEST(HeadlessShortcuts, RegisteredShortcutsArePressedAsEventsUntilReleased) {
    HeadlessShell shell;
    auto reg = [&](const std::string& text) {
        auto a = shell.invoke("global_shortcut_register", R"({"shortcut":")" + text + R"("})");
        return a.ok ? std::string("ok") : a.text();
    };
    shell.refuse_global_shortcut("F3");
    EXPECT_EQ(reg("Control+G"), "ok");
    EXPECT_EQ(reg("F3"), "the desktop refused the shortcut F3");
    EXPECT_EQ(reg("Control+~"), "not a shortcut this desktop can take: Control+~");
    EXPECT_EQ(reg("F4"), "ok");
    // What is not a shortcut text is said for what it is.
    struct Unreadable {
        const char* args;
        const char* said;
    };
    for (const Unreadable& u : std::initializer_list<Unreadable>{
             {"{}", "invalid args `shortcut` for command `global_shortcut_register`: command global_shortcut_register "
                    "missing required key shortcut"},
             {R"({"shortcut": 5})",
              "invalid args `shortcut` for command `global_shortcut_register`: invalid type: integer `5`, expected a "
              "string"},
             {R"({"shortcut": "F5")", "the arguments of command `global_shortcut_register` could not be read: "},
         }) {
        const std::string text = shell.invoke("global_shortcut_register", u.args).text();
        EXPECT_TRUE(text.starts_with(u.said)) << u.args << ": " << text;
    }
    EXPECT_EQ(shell.invoke("global_shortcut_unregister_all", "{not json").ok, false)
        << "unreadable text is not taken as no arguments";
    EXPECT_EQ(shell.global_shortcuts(), (std::vector<std::string>{"Control+G", "F4"}));

    EXPECT_TRUE(shell.press_global_shortcut("Control+G"));
    EXPECT_FALSE(shell.press_global_shortcut("F3"));
    ASSERT_EQ(shell.events().size(), 1u);
    EXPECT_EQ(shell.events()[0].event, "global-shortcut");
    EXPECT_EQ(shell.events()[0].payload, R"({"shortcut":"Control+G"})");

    EXPECT_TRUE(shell.invoke("global_shortcut_unregister_all").ok);
    EXPECT_TRUE(shell.global_shortcuts().empty());
    EXPECT_FALSE(shell.press_global_shortcut("Control+G"));
}

}  // namespace
}  // namespace qivo::platform
