/*
 * Interprets script lines, each one JSON object naming a single verb, against objects from the com
 * runtime, and answers each line with one JSON object. Run splits raw input into lines, RunLine
 * parses them, Answer turns anything thrown into an error answer, and Execute checks the verb and
 * keys before handing off to New, Invoke or Release. Named values live in kept_, a vector of
 * name/value pairs searched in order; Keep rebinds in place, and the destructor empties it from
 * the back. Invoke builds its arguments and its whole answer before binding any name, so a line
 * that fails leaves every binding as it was.
 */
#include "Script.h"

#include <istream>
#include <optional>
#include <ostream>

#include "com/Dispatch.h"
#include "com/Object.h"
#include "com/Registry.h"

namespace zeqo {
namespace {

[[noreturn]] void Bad(const std::string& description) { com::Raise(com::err::InvalidCall, kSource, description); }

// Execute tests every entry, so a line holding two verbs is rejected rather than one being picked
// silently.
constexpr const char* kVerbs[] = {"new", "call", "get", "put", "release"};

// The keys each kind of line may hold; anything else is a typo worth reporting.
bool KeyAllowed(const std::string& verb, const std::string& key) {
  // A line's own verb is always an allowed key; a "release" line accepts nothing else, so it falls
  // through to false.
  if (key == verb) return true;
  if (verb == "new") return key == "as" || key == "hide";
  if (verb == "call" || verb == "get") return key == "member" || key == "args" || key == "as" || key == "hide";
  // A "put" line takes "value" in place of "as" and "hide".
  if (verb == "put") return key == "member" || key == "args" || key == "value";
  return false;
}

std::string TextField(const Json& line, const std::string& key, const std::string& verb) {
  // Callers check that the key is present first: a verb key is present by the time Execute
  // dispatches, Invoke checks "member", and OptionalText checks its key.
  const Json& v = line.at(key);
  // Rejects non-strings and empty strings alike, e.g. {"call": 3} or {"call": ""}.
  if (!v.is_string() || v.get<std::string>().empty())
    Bad("\"" + key + "\" in a \"" + verb + "\" line needs a non-empty text");
  return v.get<std::string>();
}

std::optional<std::string> OptionalText(const Json& line, const std::string& key, const std::string& verb) {
  // An absent key gives nullopt, but a present key that is not a non-empty text fails the line
  // rather than being ignored.
  if (!line.contains(key)) return std::nullopt;
  return TextField(line, key, verb);
}

// The name of an argument written exactly {"$ref": "<name>"}.
std::optional<std::string> RefName(const Json& arg) {
  // An object with a second key, or a non-text "$ref", does not count as a reference here.
  if (arg.is_object() && arg.size() == 1 && arg.contains("$ref") && arg["$ref"].is_string())
    return arg["$ref"].get<std::string>();
  return std::nullopt;
}

// "hide": true keeps a result (a connection string with its password) out of the output.
bool Hidden(const Json& line) {
  if (!line.contains("hide")) return false;
  if (!line["hide"].is_boolean()) Bad("\"hide\" needs true or false");
  return line["hide"].get<bool>();
}

// A hidden answer carries neither "result" nor "byref".
Json HiddenAnswer() { return Json{{"hidden", true}}; }

// byref defaults to an empty object, so answers from New and Release still carry an empty "byref".
Json ResultAnswer(const com::Variant& result, Json byref = Json::object()) {
  Json out = Json::object();
  out["result"] = ToJson(result);
  out["byref"] = std::move(byref);
  return out;
}

}  // namespace

Script::~Script() {
  // Latest first, as a caller lets go of what it made last.
  while (!kept_.empty()) kept_.pop_back();
}

bool Script::IsKept(const std::string& name) const {
  for (const auto& [n, v] : kept_)
    if (n == name) return true;
  return false;
}

const com::Variant& Script::Kept(const std::string& name) const {
  for (const auto& [n, v] : kept_)
    if (n == name) return v;
  // Bad never returns, so nothing follows the loop.
  Bad("Unknown name: " + name);
}

void Script::Keep(const std::string& name, com::Variant value) {
  // Rebinding a name replaces its value where it stands, so kept_ keeps first-binding order and
  // never holds a name twice.
  for (auto& [n, v] : kept_)
    if (n == name) {
      v = std::move(value);
      return;
    }
  kept_.emplace_back(name, std::move(value));
}

com::ObjectPtr Script::Create(const std::string& progid) {
  try {
    return com::CreateObject(progid);
  } catch (const com::Error& e) {
    // The runtime's own text does not name the identifier it could not find.
    if (e.Number() != com::err::CannotCreate || !e.Source().empty()) throw;
    com::Raise(e.Number(), kSource, e.Description() + ": " + progid);
  }
}

com::ObjectPtr Script::Target(const std::string& name, bool progidAllowed) {
  // A kept name always wins over a ProgID with the same text; only an unknown name on a "call"
  // line creates a fresh object, and that object is not kept.
  if (!IsKept(name)) {
    if (progidAllowed) return Create(name);
    Bad("Unknown name: " + name);
  }
  const com::Variant& v = Kept(name);
  // A non-object value gets ObjectRequired; an object value that is Nothing passes this check and
  // gets ObjectNotSet below.
  if (!v.IsObject())
    com::Raise(com::err::ObjectRequired, kSource,
               "Object required: " + name + " holds a value of type " + com::TypeName(v.Type()));
  if (v.IsNothing()) com::Raise(com::err::ObjectNotSet, kSource, "Object variable not set: " + name + " is Nothing");
  return v.Obj();
}

Json Script::New(const Json& line) {
  // Every key is read and checked before Create, so a malformed line creates nothing.
  std::string progid = TextField(line, "new", "new");
  auto as = OptionalText(line, "as", "new");
  const bool hidden = Hidden(line);
  com::Variant obj(Create(progid));
  // The answer is built before obj is moved into kept_.
  Json answer = hidden ? HiddenAnswer() : ResultAnswer(obj);
  if (as) Keep(*as, std::move(obj));
  return answer;
}

Json Script::Invoke(const Json& line, const std::string& verb) {
  std::string target = TextField(line, verb, verb);
  if (!line.contains("member")) Bad("A \"" + verb + "\" line needs \"member\"");
  std::string member = TextField(line, "member", verb);
  auto as = OptionalText(line, "as", verb);
  const bool hidden = Hidden(line);

  // noArgs gives argsJson something to bind to when "args" is absent.
  const Json noArgs = Json::array();
  const Json& argsJson = line.contains("args") ? line["args"] : noArgs;
  if (!argsJson.is_array()) Bad("\"args\" needs a JSON array of values");
  if (verb == "put" && !line.contains("value")) Bad("A \"put\" line needs \"value\"");

  // A $ref argument takes its name's current value; Kept fails on an unknown name, ending the line
  // before any call.
  RefResolver resolve = [this](const std::string& name) { return Kept(name); };
  std::vector<com::Variant> args;
  std::vector<std::optional<std::string>> refs;
  for (const Json& a : argsJson) {
    args.push_back(FromJson(a, resolve));
    refs.push_back(RefName(a));
  }
  // The value to assign travels as the last argument, after any index arguments.
  if (verb == "put") {
    args.push_back(FromJson(line["value"], resolve));
    refs.push_back(std::nullopt);
  }

  // The target is resolved only after every argument is built, so argument errors are reported
  // first.
  com::ObjectPtr obj = Target(target, verb == "call");
  // Named here rather than by the runtime's bare text, which does not say which member was missing.
  if (const com::DispatchTable* table = obj->Dispatch(); table && !table->Find(member))
    com::Raise(com::err::NoSuchMember, kSource,
               com::StandardDescription(com::err::NoSuchMember) + ": " + obj->ClassName() + "." + member);
  // A copy taken before the call, so changes the callee makes to by-reference arguments can be
  // found by comparison afterwards.
  const std::vector<com::Variant> passed = args;
  // args.back() is only reached for "put", where the value was appended, so args is never empty
  // there; an object value selects PropertyPutRef.
  com::DispKind kind = verb == "call"           ? com::DispKind::Method
                       : verb == "get"          ? com::DispKind::PropertyGet
                       : args.back().IsObject() ? com::DispKind::PropertyPutRef
                                                : com::DispKind::PropertyPut;
  com::Variant result;
  try {
    result = obj->Invoke(member, kind, std::span<com::Variant>(args));
  } catch (const com::Error& e) {
    // An error raised without a source comes from the class being called, as the platform reports it.
    if (!e.Source().empty()) throw;
    // Rethrown with the class name as its source and the rest of the error kept.
    throw com::Error(e.Number(), obj->ClassName(), e.Description(), e.HelpFile(), e.HelpContext());
  }

  Json answer = HiddenAnswer();
  if (!hidden) {
    Json byref = Json::object();
    for (size_t i = 0; i < args.size(); ++i)
      if (!passed[i].SameAs(args[i])) byref[std::to_string(i)] = ToJson(args[i]);
    answer = ResultAnswer(result, std::move(byref));
  }

  // Bound only once the whole answer is known, so a failing line leaves the names as they were.
  for (size_t i = 0; i < refs.size(); ++i)
    if (refs[i]) Keep(*refs[i], args[i]);
  if (as) Keep(*as, std::move(result));
  return answer;
}

Json Script::Release(const Json& line) {
  std::string name = TextField(line, "release", "release");
  for (auto it = kept_.begin(); it != kept_.end(); ++it)
    if (it->first == name) {
      // Erasing the pair destroys the kept value; the answer is an empty Variant.
      kept_.erase(it);
      return ResultAnswer(com::Variant());
    }
  Bad("Unknown name: " + name);
}

// Verbs are found in kVerbs order, so {"put": …, "call": …} is reported as holding "call" and
// "put".
Json Script::Execute(const Json& line) {
  if (!line.is_object()) Bad("A script line is a JSON object such as {\"call\": \"<name>\", \"member\": \"<Member>\"}");
  std::string verb;
  for (const char* v : kVerbs)
    if (line.contains(v)) {
      if (!verb.empty())
        Bad("A script line holds one of new, call, get, put, release; this one holds \"" + verb + "\" and \"" + v +
            "\"");
      verb = v;
    }
  if (verb.empty()) Bad("A script line needs one of new, call, get, put, release: " + Dump(line));
  // Keys are checked only once the verb is known, so "as" in a "put" line is rejected.
  for (const auto& [key, value] : line.items())
    if (!KeyAllowed(verb, key)) Bad("Unknown key \"" + key + "\" in a \"" + verb + "\" line");
  if (verb == "new") return New(line);
  if (verb == "release") return Release(line);
  return Invoke(line, verb);
}

// Three layers: a com::Error becomes its answer directly, any other exception goes through
// CurrentError, and if that throws too, a fixed Automation error is returned.
Json Script::Answer(const Json& line) {
  try {
    return Execute(line);
  } catch (const com::Error& e) {
    return ErrorJson(e);
  } catch (...) {
    try {
      return ErrorJson(com::CurrentError(kSource));
    } catch (...) {
      return ErrorJson(com::Error(com::err::Automation, kSource, "The line failed and its error could not be read"));
    }
  }
}

Json Script::RunLine(const std::string& text) {
  Json line;
  try {
    line = ParseJson(text);
  } catch (const com::Error& e) {
    return ErrorJson(e);
  } catch (...) {
    // Any non-com exception while parsing is reported as OutOfMemory.
    return ErrorJson(com::Error(com::err::OutOfMemory, kSource, "The line cannot be read into memory"));
  }
  return Answer(line);
}

namespace {

enum class LineRead { Line, TooLong, End, Failed };

// One line without its end, at most kMaxLineBytes of it kept; a longer line is read to its end and dropped.
LineRead ReadLine(std::istream& in, std::string& text) {
  text.clear();
  // Reads straight from the stream buffer with sbumpc, so a read error surfaces as an exception
  // caught below.
  std::streambuf* sb = in.rdbuf();
  if (!sb) return LineRead::End;
  bool any = false, tooLong = false;
  try {
    for (;;) {
      int c = sb->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        // End only when no byte was read; a last line without a newline still counts as a line.
        if (!any) return LineRead::End;
        break;
      }
      any = true;
      if (c == '\n') break;
      // Bytes past the limit are still consumed up to the newline, so the next read starts on the
      // next line.
      if (text.size() < kMaxLineBytes) text.push_back(static_cast<char>(c));
      else tooLong = true;
    }
  } catch (...) {
    return LineRead::Failed;  // the stream's own read error, such as a folder given as the script
  }
  return tooLong ? LineRead::TooLong : LineRead::Line;
}

}  // namespace

bool Script::Run(std::istream& in, std::ostream& out) {
  bool ok = true;
  std::string text;
  for (;;) {
    LineRead r = ReadLine(in, text);
    if (r == LineRead::End) break;
    Json answer;
    if (r == LineRead::Failed) {
      answer = ErrorJson(com::Error(75, kSource, "Path/File access error: the script cannot be read"));
    } else if (r == LineRead::TooLong) {
      answer = ErrorJson(com::Error(com::err::InvalidCall, kSource,
                                    "The line is longer than " + std::to_string(kMaxLineBytes) + " bytes"));
    } else {
      // Drops one trailing carriage return so lines ending in CRLF parse the same as LF.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      // Blank lines and comment lines ("#" first) are skipped without an answer.
      const size_t first = text.find_first_not_of(" \t");
      // Leading spaces and tabs may come before "#".
      if (first == std::string::npos || text[first] == '#') continue;
      answer = RunLine(text);
    }
    if (answer.contains("error")) ok = false;
    out << Dump(answer) << '\n' << std::flush;
    // After a failed read the error is written, then the run stops instead of reading again.
    if (r == LineRead::Failed) break;
  }
  return ok;
}

}  // namespace zeqo
