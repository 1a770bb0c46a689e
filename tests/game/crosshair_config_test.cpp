// The stored crosshair as the overlay page reads it back: accepted only as
// a whole record, answered with its keys in declaration order.
#include "game/crosshair_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/temp_dir.hpp"
#include "program/command_bindings.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;

// Holds seven members without the enclosing braces, so config can join the five parts to them and
// a case can swap this piece alone.
const std::string kOuter = R"("color":"#00ff00","opacity":1,"scale":1.5,"rotation":0,"offsetX":-2,"offsetY":0.5,"tStyle":false)";
const std::string kLines = R"({"enabled":true,"length":6,"thickness":1,"gap":3,"opacity":0.8})";
const std::string kDot = R"({"enabled":false,"size":3})";
const std::string kOutline = R"({"enabled":true,"thickness":1,"color":"#000","opacity":0.5})";
const std::string kCircle = R"({"enabled":false,"radius":8,"thickness":1})";

// Joins raw JSON text without checking it, which lets a case pass a broken part. `lines` is used
// twice, for innerLines and outerLines, so a change to it reaches both.
std::string config(const std::string& outer, const std::string& lines, const std::string& dot,
                   const std::string& outline, const std::string& circle) {
    return "{" + outer + R"(,"innerLines":)" + lines + R"(,"outerLines":)" + lines + R"(,"dot":)" + dot +
           R"(,"outline":)" + outline + R"(,"circle":)" + circle + "}";
}

// Must stay below the constants it is built from: namespace-scope objects in one source file are
// initialised in the order they are written.
const std::string kGood = config(kOuter, kLines, kDot, kOutline, kCircle);

// The answer of get_active_config for a settings file that holds `file`.
std::string answer_for(const std::string& file) {
    // Each call gets its own data folder. The variable and the settings file are both in place
    // before the App is built, so it cannot start on another call's settings.
    testing::TempDir tmp;
    ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
    fs::create_directories(tmp.path() / "app.qivo");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(tmp.path() / "app.qivo" / "qivo.json") << file;
    platform::HeadlessShell shell;
    ManualClock clock;
    app::App app(shell, web::AppContext{}, clock);
    // Commands are bound before the dispatcher is installed, and the shell is asked only after
    // both, so get_active_config has a handler when it is invoked.
    auto d = std::make_shared<app::Dispatcher>(app);
    program::bind_all_commands(*d);
    app::install_dispatcher(app, d);
    auto answer = shell.invoke("get_active_config");
    EXPECT_TRUE(answer.ok) << answer.text();
    // The stored value is never rewritten by the read.
    std::ifstream in(tmp.path() / "app.qivo" / "qivo.json");
    // Stream buffer iterators keep white space, so the comparison is byte for byte. The extra
    // parentheses stop the line from being read as a function declaration.
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, file);
    return answer.json;
}

TEST(CrosshairConfigRead, AcceptsOnlyAWholeRecord) {
    struct Case {
        std::string name;
        std::string stored;  // the value of "config"
        bool accepted;
    };
    // Changes the first match only, and `from` must occur in the text: otherwise find returns npos
    // and replace throws std::out_of_range.
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // In array form the position names the member, so [true,6,1,3,0.8] is enabled, length,
    // thickness, gap, opacity. The length must match exactly: dot takes two elements, and both one
    // and three are refused. Types are not converted either, so 1 does not pass for true, nor
    // "1.5" for a number.
    const std::vector<Case> cases = {
        {"complete", kGood, true},
        {"an extra member beside the twelve", with(kGood, R"("color":"#00ff00")", R"("version":3,"color":"#00ff00")"), true},
        {"keys in another order", config(R"("tStyle":false,"offsetY":0.5,"offsetX":-2,"rotation":0,"scale":1.5,"opacity":1,"color":"#00ff00")", kLines, kDot, kOutline, kCircle), true},
        {"the empty colour", with(kGood, R"("color":"#00ff00")", R"("color":"")"), true},
        {"parts in array form", config(kOuter, R"([true,6,1,3,0.8])", R"([false,3])", R"([true,1,"#000",0.5])", R"([false,8,1])"), true},
        {"the whole record in array form",
         R"(["#00ff00",1,1.5,0,-2,0.5,false,)" + kLines + "," + kLines + "," + kDot + "," + kOutline + "," + kCircle + "]", true},
        {"outline without opacity", config(kOuter, kLines, kDot, R"({"enabled":true,"thickness":1,"color":"#000"})", kCircle), false},
        {"dot without size", config(kOuter, kLines, R"({"enabled":false})", kOutline, kCircle), false},
        {"tStyle null", with(kGood, R"("tStyle":false)", R"("tStyle":null)"), false},
        {"tStyle as the text true", with(kGood, R"("tStyle":false)", R"("tStyle":"true")"), false},
        {"enabled as 1", config(kOuter, kLines, R"({"enabled":1,"size":3})", kOutline, kCircle), false},
        {"a number in a string", with(kGood, R"("scale":1.5)", R"("scale":"1.5")"), false},
        {"a key given twice", with(kGood, R"("scale":1.5)", R"("scale":1.5,"scale":2)"), false},
        {"a key given twice inside a part", config(kOuter, kLines, R"({"enabled":false,"size":3,"size":4})", kOutline, kCircle), false},
        {"a part array one short", config(kOuter, kLines, R"([false])", kOutline, kCircle), false},
        {"a part array one long", config(kOuter, kLines, R"([false,3,1])", kOutline, kCircle), false},
        {"an array element of the wrong type", config(kOuter, kLines, R"(["no",3])", kOutline, kCircle), false},
        {"a string", R"("crosshair")", false},
        {"a number", "7", false},
        {"null", "null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = answer_for(R"({"config":)" + c.stored + "}");
        // A refused record is not a failed command: answer_for still expects ok, and the refusal
        // shows only as the JSON text null.
        EXPECT_EQ(answer != "null", c.accepted) << answer;
    }
    // Settings without a "config" key answer just like a refused record.
    EXPECT_EQ(answer_for(R"({"hud":{}})"), "null");
}

TEST(CrosshairConfigRead, AnswersInDeclarationOrderWithNumbers) {
    // The outer keys, the lines and the outline are all written in reverse, so an answer that
    // merely echoed the stored text would fail the order checks.
    std::string stored = config(R"("tStyle":true,"offsetY":0,"offsetX":0,"rotation":45,"scale":2,"opacity":1,"extra":[1],"color":"red")",
                                R"({"opacity":1,"gap":2,"thickness":1,"length":5,"enabled":true})", kDot,
                                R"({"opacity":0.5,"color":"#000","thickness":1,"enabled":true})", kCircle);
    std::string answer = answer_for(R"({"config":)" + stored + "}");
    // ordered_json keeps keys as they appear in the text. Plain nlohmann::json sorts them by name,
    // which would hide the order under test.
    auto value = nlohmann::ordered_json::parse(answer);
    std::vector<std::string> keys;
    for (auto& [k, _] : value.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"color", "opacity", "scale", "rotation", "offsetX", "offsetY", "tStyle",
                                              "innerLines", "outerLines", "dot", "outline", "circle"}));
    std::vector<std::string> outline;
    for (auto& [k, _] : value["outline"].items()) outline.push_back(k);
    EXPECT_EQ(outline, (std::vector<std::string>{"enabled", "thickness", "color", "opacity"}));
    EXPECT_TRUE(value["dot"]["size"].is_number());
    // Read as double, so the check holds whether the answer writes 3 or 3.0.
    EXPECT_EQ(value["dot"]["size"].get<double>(), 3.0);
    EXPECT_EQ(value["innerLines"]["length"].get<double>(), 5.0);
    // An unknown member does not cause a refusal, but it is dropped from the answer.
    EXPECT_FALSE(value.contains("extra"));
    EXPECT_EQ(value["color"], "red");
}

}  // namespace
}  // namespace qivo::game
