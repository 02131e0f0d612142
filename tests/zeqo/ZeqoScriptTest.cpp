// zeqo script: kept names, by-reference arguments, properties, errors per line, and line-by-line answers.
#include <fstream>

#include "ZeqoHost.h"

namespace zeqo_test {
namespace {

using ScriptTest = HostTest;

// Joins the lines into one standard-input text with every line ended by a newline, the last one
// included; {"a","b"} gives "a\nb\n".
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

// Runs the script lines and expects exactly the answers, one per line.
void ExpectAnswers(const std::vector<std::pair<std::string, std::string>>& script, int exitCode) {
  // Only the script halves are sent; the expected answers stay in script for the comparison below.
  std::vector<std::string> in;
  for (auto& [line, answer] : script) in.push_back(line);
  RunResult r = RunZeqo({"script"}, Join(in));
  // Lines() splits the captured standard output, so got holds one entry per answer the program
  // printed.
  std::vector<std::string> got = r.Lines();
  // A count mismatch stops the test here, so the indexed loop below never reads past got; both
  // streams are printed to show which answer is missing or extra.
  ASSERT_EQ(got.size(), script.size()) << r.out << r.err;
  // Each mismatch names the 1-based line and the script line that produced it, so a failure points
  // at one line of a long script.
  for (size_t i = 0; i < script.size(); ++i)
    EXPECT_EQ(got[i], script[i].second) << "line " << i + 1 << ": " << script[i].first;
  // In every test in this file the expected code is 1 when at least one line answers with an error
  // and 0 when none does.
  EXPECT_EQ(r.exitCode, exitCode);
}

// The answer to a line whose member gives back nothing: an Empty result and no by-reference
// changes; puts and calls such as Add answer this way.
const char* kDone = R"({"result":{"$empty":true},"byref":{}})";
// The answer when a line yields a ZeqoTest.Echo object: an object is shown by its class name only,
// not by its contents.
const char* kEcho = R"({"result":{"$object":"ZeqoTest.Echo"},"byref":{}})";

// For each JSON form, Echo must give back the very same text and TypeOf the expected type name; 5
// types as Long, 3000000000.0 and 2.5 as Double, {"$int":5} as Integer.
TEST_F(ScriptTest, EveryFormPassesThroughAComponentUnchanged) {
  // A null type marks a form that fails before any type can be named: in the first dictionary
  // Integer 5 counts as the same key as Long 5, while the text "5" is a key of its own, so the
  // third pair collides.
  const std::pair<const char*, const char*> forms[] = {
      {"5", "Long"},
      {"3000000000.0", "Double"},
      {"2.5", "Double"},
      {R"("text")", "String"},
      {"true", "Boolean"},
      {"null", "Null"},
      {R"({"$int":5})", "Integer"},
      {R"({"$single":1.5})", "Single"},
      {R"({"$byte":7})", "Byte"},
      {R"({"$cur":"12.3400"})", "Currency"},
      {R"({"$date":"2026-12-16T10:30:00"})", "Date"},
      {R"({"$empty":true})", "Empty"},
      {R"({"$nothing":true})", "Object"},
      {R"({"$array":{"lbound":[1,0],"shape":[2,2],"items":[1,"a",{"$date":"2026-01-01T00:00:00"},null]}})", "Array"},
      {R"({"$dict":[[5,"five"],["5","text five"],[{"$int":5},"dup"]]})", nullptr},  // 5 and Integer 5 are one key
      {R"({"$dict":[[5,"five"],["5","text five"]]})", "Object"},
  };
  // The Echo object is created once and kept under the name "e" for all the lines that follow.
  std::vector<std::pair<std::string, std::string>> script{{R"({"new":"ZeqoTest.Echo","as":"e"})", kEcho}};
  for (auto [json, type] : forms) {
    std::string echo = std::string(R"({"call":"e","member":"Echo","args":[)") + json + "]}";
    std::string typeOf = std::string(R"({"call":"e","member":"TypeOf","args":[)") + json + "]}";
    // A failing form gets only its Echo line, answered by the duplicate-key error; no TypeOf line
    // is added for it.
    if (!type) {
      const char* dup =
          R"({"error":{"number":"0x1C9","source":"zeqo","description":"This key is already associated with an element of this collection"}})";
      script.push_back({echo, dup});
      continue;
    }
    // The expected result is the input form spliced in unchanged, so a form such as
    // {"$cur":"12.3400"} must keep its four decimals on the way back.
    script.push_back({echo, std::string(R"({"result":)") + json + R"(,"byref":{}})"});
    script.push_back({typeOf, std::string(R"({"result":")") + type + R"(","byref":{}})"});
  }
  // Exit code 1 comes from the single duplicate-key answer.
  ExpectAnswers(script, 1);
}

TEST_F(ScriptTest, ReplacedDictionaryStaysBoundToTheName) {
  // ReplaceDict puts a new dictionary into its by-reference argument; "d" must then hold the new
  // one (two entries, no "a"), with its former value 1 reported under "old". A name that held the
  // Long 5 is replaced the same way and reports -1 as old.
  ExpectAnswers(
      {
          {R"({"new":"ZeqoTest.Echo","as":"e"})", kEcho},
          {R"({"call":"e","member":"Echo","args":[{"$dict":[["a",1]]}],"as":"d"})",
           R"({"result":{"$dict":[["a",1]]},"byref":{}})"},
          {R"({"call":"e","member":"ReplaceDict","args":[{"$ref":"d"}]})",
           R"({"result":{"$empty":true},"byref":{"0":{"$dict":[["replaced",true],["old",1]]}}})"},
          {R"({"get":"d","member":"Count"})", R"({"result":2,"byref":{}})"},
          {R"({"get":"d","member":"Item","args":["replaced"]})", R"({"result":true,"byref":{}})"},
          {R"({"get":"d","member":"Item","args":["old"]})", R"({"result":1,"byref":{}})"},
          {R"({"call":"d","member":"Exists","args":["a"]})", R"({"result":false,"byref":{}})"},
          // A name that held no dictionary is replaced too.
          {R"({"call":"e","member":"Echo","args":[5],"as":"n"})", R"({"result":5,"byref":{}})"},
          {R"({"call":"e","member":"ReplaceDict","args":[{"$ref":"n"}]})",
           R"({"result":{"$empty":true},"byref":{"0":{"$dict":[["replaced",true],["old",-1]]}}})"},
          {R"({"call":"n","member":"Count"})", R"({"result":2,"byref":{}})"},
      },
      0);
}

TEST_F(ScriptTest, ByReferenceLongShowsItsFinalValue) {
  // Twice doubles its by-reference argument; "byref" lists changed arguments by 0-based index. A
  // literal 21 yields 42 without binding any name, while the name n goes 21, 42, 84 over two calls
  // and Echo then reads 84.
  ExpectAnswers(
      {
          {R"({"new":"ZeqoTest.Echo","as":"e"})", kEcho},
          {R"({"call":"e","member":"Twice","args":[21]})", R"({"result":{"$empty":true},"byref":{"0":42}})"},
          {R"({"call":"e","member":"Echo","args":[21],"as":"n"})", R"({"result":21,"byref":{}})"},
          {R"({"call":"e","member":"Twice","args":[{"$ref":"n"}]})", R"({"result":{"$empty":true},"byref":{"0":42}})"},
          {R"({"call":"e","member":"Twice","args":[{"$ref":"n"}]})", R"({"result":{"$empty":true},"byref":{"0":84}})"},
          {R"({"call":"e","member":"Echo","args":[{"$ref":"n"}]})", R"({"result":84,"byref":{}})"},
          // Arguments the callee leaves alone are not listed; a Double passed to a Long comes back a Long.
          {R"({"call":"e","member":"AddLong","args":[1,2]})", R"({"result":3,"byref":{}})"},
          {R"({"call":"e","member":"Twice","args":[2.0]})", R"({"result":{"$empty":true},"byref":{"0":4}})"},
          // A failing call leaves the name as it was.
          {R"({"call":"e","member":"Echo","args":["abc"],"as":"t"})", R"({"result":"abc","byref":{}})"},
          {R"({"call":"e","member":"Twice","args":[{"$ref":"t"}]})",
           R"j({"error":{"number":"0xD","source":"ZeqoTest.Echo","description":"Type mismatch (argument 1)"}})j"},
          {R"({"call":"e","member":"Echo","args":[{"$ref":"t"}]})", R"({"result":"abc","byref":{}})"},
      },
      1);
}

// Item keys compare by value across numeric types: the entry put with Integer 3 is found with Long
// 3, but not with the text "3", which yields Empty. Currency 1.5 reads back as "1.5000".
TEST_F(ScriptTest, PropertiesGetAndPutIncludingIndexed) {
  // The object put under "obj" by $ref is read back as the object whose Name was set to "inner",
  // so the put stored that object itself.
  ExpectAnswers(
      {
          {R"({"new":"ZeqoTest.Echo","as":"e"})", kEcho},
          {R"({"get":"e","member":"Name"})", R"({"result":"","byref":{}})"},
          {R"({"put":"e","member":"Name","value":"Ann"})", kDone},
          {R"({"get":"e","member":"Name"})", R"({"result":"Ann","byref":{}})"},
          {R"({"put":"e","member":"Item","args":[{"$int":3}],"value":{"$cur":"1.5"}})", kDone},
          {R"({"get":"e","member":"Item","args":[3]})", R"({"result":{"$cur":"1.5000"},"byref":{}})"},
          {R"({"get":"e","member":"Item","args":["3"]})", R"({"result":{"$empty":true},"byref":{}})"},
          // An object value is assigned by reference and read back as the same object.
          {R"({"call":"e","member":"MakeObject","as":"m"})", kEcho},
          {R"({"put":"m","member":"Name","value":"inner"})", kDone},
          {R"({"put":"e","member":"Item","args":["obj"],"value":{"$ref":"m"}})", kDone},
          {R"({"get":"e","member":"Item","args":["obj"],"as":"back"})", kEcho},
          {R"({"get":"back","member":"Name"})", R"({"result":"inner","byref":{}})"},
          {R"({"put":"e","member":"Name"})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"A \"put\" line needs \"value\""}})"},
          {R"({"put":"e","member":"Nope","value":1})",
           R"({"error":{"number":"0x1B6","source":"zeqo","description":"Object doesn't support this property or method: ZeqoTest.Echo.Nope"}})"},
      },
      1);
}

// Reading Item "missing" answers Empty and also leaves the key behind, as the later Echo of d
// lists ["missing",{"$empty":true}]; Remove of 5 leaves "5" and "new" in place.
TEST_F(ScriptTest, DictionaryMembersByName) {
  // Scripting.Dictionary keeps 5 and "5" apart; a second Add of 5 fails with the dictionary as
  // source. Keys and Items are 0-based arrays in insertion order.
  ExpectAnswers(
      {
          {R"({"new":"Scripting.Dictionary","as":"d"})", R"({"result":{"$dict":[]},"byref":{}})"},
          {R"({"call":"d","member":"Add","args":[5,"number"]})", kDone},
          {R"({"call":"d","member":"Add","args":["5","text"]})", kDone},
          {R"({"call":"d","member":"Add","args":[5,"again"]})",
           R"({"error":{"number":"0x1C9","source":"Scripting.Dictionary","description":"This key is already associated with an element of this collection"}})"},
          {R"({"get":"d","member":"Count"})", R"({"result":2,"byref":{}})"},
          {R"({"call":"d","member":"Exists","args":["5"]})", R"({"result":true,"byref":{}})"},
          {R"({"call":"d","member":"Keys"})",
           R"({"result":{"$array":{"lbound":[0],"shape":[2],"items":[5,"5"]}},"byref":{}})"},
          {R"({"call":"d","member":"Items"})",
           R"({"result":{"$array":{"lbound":[0],"shape":[2],"items":["number","text"]}},"byref":{}})"},
          {R"({"put":"d","member":"Item","args":["new"],"value":{"$byte":1}})", kDone},
          {R"({"get":"d","member":"Item","args":["missing"]})", R"({"result":{"$empty":true},"byref":{}})"},
          {R"({"call":"d","member":"Remove","args":[5]})", kDone},
          {R"({"get":"d"," member":"Count"})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown key \" member\" in a \"get\" line"}})"},
          {R"({"call":"ZeqoTest.Echo","member":"Echo","args":[{"$ref":"d"}]})",
           R"({"result":{"$dict":[["5","text"],["new",{"$byte":1}],["missing",{"$empty":true}]]},"byref":{}})"},
          {R"({"call":"d","member":"RemoveAll"})", kDone},
          {R"({"get":"d","member":"Count"})", R"({"result":0,"byref":{}})"},
      },
      1);
}

// A failed "new" binds nothing, so x stays unknown; "five" holds a Long and cannot be called,
// "none" holds Nothing; release removes a name, so releasing it again reports it unknown.
TEST_F(ScriptTest, EachBadLineIsAnsweredAndTheNextRuns) {
  // Every faulty line gets its own error answer and the next line still runs; the closing AddLong
  // shows the host still works after all of them. A class name in "call", such as ZeqoTest.Echo,
  // is used without a "new" line.
  ExpectAnswers(
      {
          {"this is not json",
           R"({"error":{"number":"0x5","source":"zeqo","description":"Bad JSON: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'th'"}})"},
          {R"({"call":"ZeqoTest.Echo","member":"AddLong","args":[2,3]})", R"({"result":5,"byref":{}})"},
          {"[1,2]",
           R"({"error":{"number":"0x5","source":"zeqo","description":"A script line is a JSON object such as {\"call\": \"<name>\", \"member\": \"<Member>\"}"}})"},
          {R"({"member":"Echo"})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"A script line needs one of new, call, get, put, release: {\"member\":\"Echo\"}"}})"},
          {R"({"new":"ZeqoTest.Echo","call":"e"})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"A script line holds one of new, call, get, put, release; this one holds \"new\" and \"call\""}})"},
          {R"({"new":"ZeqoTest.Nope","as":"x"})",
           R"({"error":{"number":"0x1AD","source":"zeqo","description":"ActiveX component can't create object: ZeqoTest.Nope"}})"},
          {R"({"get":"x","member":"Name"})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown name: x"}})"},
          {R"({"call":"ZeqoTest.Echo","member":"Echo","args":[{"$ref":"x"}]})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown name: x"}})"},
          {R"({"call":"ZeqoTest.Echo"})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"A \"call\" line needs \"member\""}})"},
          {R"({"call":"ZeqoTest.Echo","member":"Echo","args":5})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"\"args\" needs a JSON array of values"}})"},
          {R"({"call":"ZeqoTest.Echo","member":"Echo","as":""})",
           R"({"error":{"number":"0x5","source":"zeqo","description":"\"as\" in a \"call\" line needs a non-empty text"}})"},
          {R"({"call":"ZeqoTest.Echo","member":"Echo","args":[5],"as":"five"})", R"({"result":5,"byref":{}})"},
          {R"({"call":"five","member":"Echo"})",
           R"({"error":{"number":"0x1A8","source":"zeqo","description":"Object required: five holds a value of type Long"}})"},
          {R"({"call":"ZeqoTest.Echo","member":"Echo","args":[{"$nothing":true}],"as":"none"})",
           R"({"result":{"$nothing":true},"byref":{}})"},
          {R"({"get":"none","member":"Name"})",
           R"({"error":{"number":"0x5B","source":"zeqo","description":"Object variable not set: none is Nothing"}})"},
          {R"({"release":"five"})", kDone},
          {R"({"release":"five"})", R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown name: five"}})"},
          {R"({"call":"ZeqoTest.Echo","member":"AddLong","args":[40,2]})", R"({"result":42,"byref":{}})"},
      },
      1);
}

TEST_F(ScriptTest, AScriptWithoutErrorsExitsZeroAndSkipsBlankLines) {
  // A leading empty line, a CRLF ending and a line of spaces produce no answer; only the two real
  // lines answer, and with no error the exit code is 0.
  RunResult r = RunZeqo({"script"},
                        "\n"
                        R"({"new":"ZeqoTest.Echo","as":"e"})"
                        "\r\n  \n"
                        R"({"call":"e","member":"AddLong","args":[1,1]})"
                        "\n");
  EXPECT_EQ(r.out, std::string(kEcho) + "\n" +
                       R"({"result":2,"byref":{}})"
                       "\n");
  EXPECT_EQ(r.exitCode, 0);
}

// Lines starting with # after any spaces are skipped even when they hold JSON. "hide":true
// replaces a successful answer with {"hidden":true} but still keeps the name: p later echoes its
// text and n was doubled by a hidden Twice.
TEST_F(ScriptTest, CommentLinesAreSkippedAndAHiddenResultIsKeptButNotShown) {
  // Twice on n runs before n exists, so its error answer is printed even though the line asks to
  // hide it.
  RunResult r = RunZeqo({"script"},
                        "# a comment\n"
                        "  # an indented one, {\"call\": \"not run\"}\n"
                        R"({"new":"ZeqoTest.Echo","as":"e","hide":true})"
                        "\n"
                        R"({"call":"e","member":"Echo","args":["Password=secret"],"as":"p","hide":true})"
                        "\n"
                        R"({"call":"e","member":"Twice","args":[{"$ref":"n"}],"hide":true})"
                        "\n"
                        R"({"call":"e","member":"Echo","args":[21],"as":"n","hide":false})"
                        "\n"
                        R"({"call":"e","member":"Twice","args":[{"$ref":"n"}],"hide":true})"
                        "\n"
                        R"({"get":"p","member":"Length","hide":"yes"})"
                        "\n"
                        R"({"call":"e","member":"Echo","args":[{"$ref":"n"}]})"
                        "\n"
                        R"({"call":"e","member":"Echo","args":[{"$ref":"p"}]})"
                        "\n"
                        R"({"put":"e","member":"Value","value":1,"hide":true})"
                        "\n");
  // Nine answers for the nine non-comment lines: "hide" must be a JSON boolean, and a "put" line
  // does not accept the key at all.
  EXPECT_EQ(r.out, R"({"hidden":true})"
                   "\n"
                   R"({"hidden":true})"
                   "\n"
                   // an error is shown also on a hidden line
                   R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown name: n"}})"
                   "\n"
                   R"({"result":21,"byref":{}})"
                   "\n"
                   R"({"hidden":true})"
                   "\n"
                   R"({"error":{"number":"0x5","source":"zeqo","description":"\"hide\" needs true or false"}})"
                   "\n"
                   R"({"result":42,"byref":{}})"
                   "\n"
                   R"({"result":"Password=secret","byref":{}})"
                   "\n"
                   R"({"error":{"number":"0x5","source":"zeqo","description":"Unknown key \"hide\" in a \"put\" line"}})"
                   "\n");
  EXPECT_EQ(r.exitCode, 1);
}

// A path after "script" makes zeqo read its lines from that file instead of standard input.
TEST_F(ScriptTest, ReadsAFileNamedOnTheCommandLine) {
  std::string path = dir_ + "/lines.jsonl";
  std::ofstream(path) << R"({"call":"ZeqoTest.Echo","member":"Optional","args":["x"]})"
                         "\n";
  RunResult r = RunZeqo({"script", path});
  EXPECT_EQ(r.out, R"({"result":"missing","byref":{}})"
                   "\n");
  EXPECT_EQ(r.exitCode, 0);

  // A missing file gives a single error answer naming the full path, and exit code 1.
  RunResult missing = RunZeqo({"script", dir_ + "/none.jsonl"});
  EXPECT_EQ(missing.out, R"({"error":{"number":"0x35","source":"zeqo","description":"File not found: )" + dir_ +
                             "/none.jsonl\"}}\n");
  EXPECT_EQ(missing.exitCode, 1);
}

// Each answer arrives while the input is still open, so a program can drive the host one line at a time.
TEST_F(ScriptTest, EachAnswerIsFlushedBeforeTheNextLineIsRead) {
  // Session keeps both pipes open, so each ReadLine must see the answer before the next line is
  // even written; a host that only wrote at end of input would make ReadLine wait and fail.
  Session s({"script"});
  s.WriteLine(R"({"new":"ZeqoTest.Echo","as":"e"})");
  EXPECT_EQ(s.ReadLine(), std::optional<std::string>(kEcho));
  s.WriteLine(R"({"put":"e","member":"Name","value":"first"})");
  EXPECT_EQ(s.ReadLine(), std::optional<std::string>(kDone));
  s.WriteLine("not json");
  auto bad = s.ReadLine();
  ASSERT_TRUE(bad);
  // rfind(prefix, 0) == 0 tests only the start of the answer, leaving the parser's own message
  // after "Bad JSON: " unchecked.
  EXPECT_EQ(bad->rfind(R"({"error":{"number":"0x5","source":"zeqo","description":"Bad JSON: )", 0), 0u) << *bad;
  s.WriteLine(R"({"get":"e","member":"Name"})");
  EXPECT_EQ(s.ReadLine(), std::optional<std::string>(R"({"result":"first","byref":{}})"));
  // Closing standard input ends the script: the output then closes, ReadLine answers nullopt, and
  // the bad-JSON line makes the exit code 1.
  s.CloseInput();
  EXPECT_EQ(s.ReadLine(), std::nullopt);
  EXPECT_EQ(s.Wait(), 1);
}

}  // namespace
}  // namespace zeqo_test
