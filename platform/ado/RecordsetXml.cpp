// A recordset saved to and opened from a file in the platform's XML rowset persistence format: a schema of
// AttributeType elements, then rs:data with one z:row per row; pending changes in rs:insert, rs:update
// (with rs:original) and rs:delete.
#include <charconv>
#include <fcntl.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "RecordsetImpl.h"
#include "SqlDate.h"
#include "com/Error.h"
#include "com/Path.h"
#include "com/Text.h"

namespace ado::detail {

namespace {

const char* const kNsS = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
const char* const kNsDt = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
const char* const kNsRs = "urn:schemas-microsoft-com:rowset";
const char* const kNsZ = "#RowsetSchema";

// Every read failure raises here with one error number and source, the reason in parentheses; it
// never returns, so callers need no code after it.
[[noreturn]] void Invalid(const std::string& why) {
  com::Raise(errors::Unspecified, kSourceRecordset,
             "Recordset cannot be created. Source XML is incomplete or invalid. (" + why + ")");
}

// Drops a namespace prefix, so "rs:data" and "data" both give "data"; reading matches by this
// local name, so a file with other prefixes still loads.
std::string Local(const char* name) {
  const char* c = std::strchr(name, ':');
  return c ? std::string(c + 1) : std::string(name);
}

// The first child with that local name, or an empty node; an empty node has no children, so
// chained calls such as Child(Child(xml, "Schema"), "ElementType") give an empty result instead of
// failing.
pugi::xml_node Child(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c : n.children())
    if (Local(c.name()) == local) return c;
  return {};
}

// Same lookup for attributes; a missing attribute is an empty pugixml attribute, whose value() is
// "" and as_int() is 0, so callers read absence as empty text or zero.
pugi::xml_attribute Attr(pugi::xml_node n, const char* local) {
  for (pugi::xml_attribute a : n.attributes())
    if (Local(a.name()) == local) return a;
  return {};
}

// A field name is written as its own attribute name only when it starts with a letter or '_',
// holds only letters, digits, '_', '-' or '.', and does not begin with "xml" in any case; "Order
// Id" fails on the space and "XmlData" on its prefix.
bool XmlName(const std::string& s) {
  if (s.empty()) return false;
  unsigned char f = static_cast<unsigned char>(s[0]);
  if (!(std::isalpha(f) || f == '_')) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  return s.size() < 3 || !(std::tolower(static_cast<unsigned char>(s[0])) == 'x' &&
                           std::tolower(static_cast<unsigned char>(s[1])) == 'm' &&
                           std::tolower(static_cast<unsigned char>(s[2])) == 'l');
}

std::string DoubleText(double v) {
  // The shortest "C" form that reads back exactly, whatever the process's locale.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// Text of one value in a row attribute: dates in ISO form, booleans as "True"/"False" (both read
// back by ParseValue), floating values through DoubleText, anything else by the variant's own
// string conversion.
std::string ValueText(const com::Variant& v) {
  switch (v.Type()) {
    case com::VT::Date: return v.ToDate().ToIso();
    case com::VT::Boolean: return v.ToBool() ? "True" : "False";
    case com::VT::Double:
    case com::VT::Single: return DoubleText(v.ToDouble());
    default: return v.ToString();
  }
}

// The datatype attributes written for one field; a zero precision is left out of the file.
struct TypeForm {
  const char* type;
  const char* dbtype;  // nullptr when none
  int32_t maxLength;
  int32_t precision;
  bool fixed;
};

// Character types carry their defined size as maxLength, and only the narrow ones get dbtype
// "str"; TypeOfForm uses that dbtype to choose narrow or wide, so adVarChar comes back as
// adVarChar and adVarWChar, which falls to the default, as adVarWChar.
TypeForm FormOf(const FieldInfo& f) {
  switch (f.type) {
    case adInteger: return {"int", nullptr, 4, 10, true};
    case adSmallInt: return {"i2", nullptr, 2, 5, true};
    case adTinyInt: return {"i1", nullptr, 1, 3, true};
    case adUnsignedTinyInt: return {"ui1", nullptr, 1, 3, true};
    case adBigInt: return {"i8", nullptr, 8, 19, true};
    case adSingle: return {"r4", nullptr, 4, 7, true};
    case adDouble: return {"float", nullptr, 8, 15, true};
    case adCurrency: return {"number", "currency", 8, 19, true};
    case adNumeric:
    case adDecimal: return {"number", "numeric", 19, 19, true};
    case adBoolean: return {"boolean", nullptr, 2, 0, true};
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: return {"dateTime", "timestamp", 16, 19, true};
    case adChar:
    case adVarChar:
    case adLongVarChar: return {"string", "str", f.definedSize, 0, false};
    default: return {"string", nullptr, f.definedSize, 0, false};
  }
}

// Reads back more type names than FormOf writes: the unsigned "ui2", "ui4" and "ui8" all become
// adBigInt, and every date or time form becomes adDBTimeStamp, so an adDate field saved and loaded
// returns as adDBTimeStamp. Unknown types become strings.
int32_t TypeOfForm(const std::string& type, const std::string& dbtype, bool isLong) {
  if (type == "int" || type == "i4") return adInteger;
  if (type == "i2") return adSmallInt;
  if (type == "i1") return adTinyInt;
  if (type == "ui1") return adUnsignedTinyInt;
  if (type == "i8" || type == "ui8" || type == "ui4" || type == "ui2") return adBigInt;
  if (type == "r4") return adSingle;
  if (type == "float" || type == "r8") return adDouble;
  if (type == "number") return dbtype == "currency" ? adCurrency : adNumeric;
  if (type == "boolean") return adBoolean;
  if (type == "dateTime" || type == "date" || type == "dateTime.tz" || type == "time") return adDBTimeStamp;
  if (isLong) return dbtype == "str" ? adLongVarChar : adLongVarWChar;
  return dbtype == "str" ? adVarChar : adVarWChar;
}

// Cases do not fall through, since Invalid never returns. A whole number is parsed as a general
// number and then converted with ToLong. A boolean is true only for "True", "true", "1" or "-1";
// "yes" gives false without an error.
com::Variant ParseValue(const char* text, Kind kind) {
  std::string s = text;
  switch (kind) {
    case Kind::Long:
      if (auto n = com::ParseNumber(s)) return com::Variant(com::Variant(*n).ToLong());
      Invalid("\"" + s + "\" is not a whole number");
    case Kind::Double:
      if (auto n = com::ParseNumber(s)) return com::Variant(*n);
      Invalid("\"" + s + "\" is not a number");
    case Kind::Date:
      if (auto d = ParseDateText(s)) return com::Variant(*d);
      if (auto d = com::ParseDate(s)) return com::Variant(*d);
      Invalid("\"" + s + "\" is not a date");
    case Kind::Boolean: return com::Variant(s == "True" || s == "true" || s == "1" || s == "-1");
    default: return com::Variant(s);
  }
}

}  // namespace

namespace {

// The schema of the fields; answers each field's attribute name in the rows.
std::vector<std::string> WriteSchema(const Recordset::Impl& d, pugi::xml_node xml) {
  // rs:updatable is written only when the recordset reports itself updatable.
  pugi::xml_node schema = xml.append_child("s:Schema");
  schema.append_attribute("id") = "RowsetSchema";
  pugi::xml_node et = schema.append_child("s:ElementType");
  et.append_attribute("name") = "row";
  et.append_attribute("content") = "eltOnly";
  if (d.Updatable()) et.append_attribute("rs:updatable") = "true";
  std::vector<std::string> names;
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const FieldInfo& f = d.columns[i];
    // A name that XmlName refuses becomes "c" plus the zero-based index, so a third field "Order
    // Id" is written as c2; the real name goes in rs:name, which ReadField prefers, and rs:number
    // counts from one.
    std::string name = XmlName(f.name) ? f.name : "c" + std::to_string(i);
    names.push_back(name);
    pugi::xml_node at = et.append_child("s:AttributeType");
    at.append_attribute("name") = name.c_str();
    if (name != f.name) at.append_attribute("rs:name") = f.name.c_str();
    at.append_attribute("rs:number") = static_cast<int>(i + 1);
    if (f.attributes & adFldIsNullable) at.append_attribute("rs:nullable") = "true";
    if (f.attributes & adFldUpdatable) at.append_attribute("rs:write") = "true";
    if (f.attributes & adFldKeyColumn) at.append_attribute("rs:keycolumn") = "true";
    if (!f.baseTable.empty()) at.append_attribute("rs:basetable") = f.baseTable.c_str();
    if (!f.baseColumn.empty()) at.append_attribute("rs:basecolumn") = f.baseColumn.c_str();
    if (f.hidden) at.append_attribute("rs:hidden") = "true";
    TypeForm form = FormOf(f);
    pugi::xml_node dt = at.append_child("s:datatype");
    dt.append_attribute("dt:type") = form.type;
    if (form.dbtype) dt.append_attribute("rs:dbtype") = form.dbtype;
    // Long text fields always get the largest int as maxLength and rs:long, whatever their defined
    // size; ReadField uses rs:long to choose a long type again.
    bool isLong = f.type == adLongVarWChar || f.type == adLongVarChar;
    dt.append_attribute("dt:maxLength") = isLong ? 2147483647 : form.maxLength;
    if (form.precision) dt.append_attribute("rs:precision") = form.precision;
    if (form.fixed) dt.append_attribute("rs:fixedlength") = "true";
    if (isLong) dt.append_attribute("rs:long") = "true";
    // Always written, true or false, because ReadField treats an absent maybenull as true.
    dt.append_attribute("rs:maybenull") = (f.attributes & adFldMayBeNull) ? "true" : "false";
  }
  et.append_child("s:extends").append_attribute("type") = "rs:rowbase";
  // The names are index-aligned with d.columns and each row's values; WriteData depends on this.
  return names;
}

// The rows, pending changes as such.
void WriteData(const Recordset::Impl& d, pugi::xml_node xml, const std::vector<std::string>& names) {
  pugi::xml_node data = xml.append_child("rs:data");
  // Null and Empty values get no attribute, so both load back as Null; with a mask, only the
  // fields it marks are written.
  auto writeRow = [&](pugi::xml_node parent, const std::vector<com::Variant>& values, const std::vector<bool>* only) {
    pugi::xml_node z = parent.append_child("z:row");
    for (size_t i = 0; i < values.size(); ++i) {
      if (only && !(*only)[i]) continue;
      if (values[i].IsNull() || values[i].IsEmpty()) continue;
      z.append_attribute(names[i].c_str()) = ValueText(values[i]).c_str();
    }
  };
  // The open rs:insert element, so that consecutive new rows share one; a row of any other status
  // closes it, which keeps the row order, while a gone row is skipped without closing it.
  pugi::xml_node insert;
  for (auto& rp : d.rows) {
    const Row& r = *rp;
    if (r.gone) continue;
    if (r.status != adRecNew) insert = pugi::xml_node();
    switch (r.status) {
      case adRecNew:
        if (!insert) insert = data.append_child("rs:insert");
        writeRow(insert, r.values, nullptr);
        break;
      // The original goes out in full under rs:original, then the current row with only the fields
      // that differ from it; ReadData lays that partial row over the original.
      case adRecModified: {
        pugi::xml_node up = data.append_child("rs:update");
        writeRow(up.append_child("rs:original"), r.Original(), nullptr);
        std::vector<bool> changed(r.values.size());
        for (size_t i = 0; i < r.values.size(); ++i) changed[i] = !r.values[i].SameAs(r.Original()[i]);
        writeRow(up, r.values, &changed);
        break;
      }
      // A deleted row keeps its original values, not any edits made before the delete.
      case adRecDeleted: writeRow(data.append_child("rs:delete"), r.Original(), nullptr); break;
      // Rows of any other status are written as plain rows and load back as unmodified.
      default: writeRow(data, r.values, nullptr);
    }
  }
}

void WriteNewFile(const std::string& path, const std::string& text) {
  // Created here and now, readable by its owner only; an entry that appeared since the check fails the save.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // An existing entry gets its own FileExists error; any other open failure is reported as
  // unwritable.
  if (fd < 0) {
    if (errno == EEXIST) com::Raise(errors::FileExists, kSourceRecordset, "The file already exists: " + path);
    com::Raise(errors::Unspecified, kSourceRecordset, "The file cannot be written: " + path);
  }
  size_t done = 0;
  // A write may take only part of the text: the loop resumes after EINTR and stops on zero or any
  // other error.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A failed close also fails the save, and the incomplete file is unlinked before raising.
  bool ok = done == text.size();
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    com::Raise(errors::Unspecified, kSourceRecordset, "The file cannot be written: " + path);
  }
}

}  // namespace

void SaveXml(const Recordset::Impl& d, const std::string& path) {
  com::FilePath(path, kSourceRecordset);
  // Any entry refuses the save, a link included (even one pointing nowhere): the file is never written through.
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
    com::Raise(errors::FileExists, kSourceRecordset, "The file already exists: " + path);
  // The schema is written first because WriteData needs the attribute names it returns.
  pugi::xml_document doc;
  pugi::xml_node xml = doc.append_child("xml");
  xml.append_attribute("xmlns:s") = kNsS;
  xml.append_attribute("xmlns:dt") = kNsDt;
  xml.append_attribute("xmlns:rs") = kNsRs;
  xml.append_attribute("xmlns:z") = kNsZ;
  WriteData(d, xml, WriteSchema(d, xml));
  std::ostringstream out;
  // Indented with tabs, single-quoted attributes, no XML declaration, UTF-8; the whole text exists
  // in memory before the file is created, so a failure while building it leaves no file.
  doc.save(out, "\t", pugi::format_indent | pugi::format_attribute_single_quote | pugi::format_no_declaration,
           pugi::encoding_utf8);
  WriteNewFile(path, out.str());
}

namespace {

// The fields of a saved schema: their descriptions, kinds and attribute names in the rows, in the file's order.
struct SavedFields {
  // Each vector is indexed by the field's position in the file; order maps a recordset position to
  // that file index.
  std::vector<FieldInfo> cols;
  std::vector<Kind> kinds;
  std::vector<std::string> names;
  // For fields A, H (hidden), B in the file, order is {0, 2, 1}.
  std::vector<size_t> order;  // visible fields first, as a recordset keeps them
};

// The name comes from rs:name if present, else the attribute name, and is uppercased, so loaded
// names are upper case whatever was saved. Every field is marked updatable whatever rs:write says.
// A field without a datatype becomes a string of size 0 that may be null.
FieldInfo ReadField(pugi::xml_node at, const std::string& xname) {
  FieldInfo f;
  f.name = xname;
  for (pugi::xml_attribute a : at.attributes())
    if (std::string(a.name()) == "rs:name") f.name = a.value();
  f.name = com::Upper(f.name);
  pugi::xml_node dt = Child(at, "datatype");
  std::string type = dt ? Attr(dt, "type").value() : "string";
  if (type.empty()) type = "string";
  std::string dbtype = dt ? Attr(dt, "dbtype").value() : "";
  bool isLong = dt && std::string(Attr(dt, "long").value()) == "true";
  f.type = TypeOfForm(type, dbtype, isLong);
  f.definedSize = dt ? Attr(dt, "maxLength").as_int() : 0;
  f.attributes = adFldUpdatable;
  if (std::string(Attr(at, "nullable").value()) == "true") f.attributes |= adFldIsNullable;
  if (!dt || std::string(Attr(dt, "maybenull").value()) != "false") f.attributes |= adFldMayBeNull;
  if (std::string(Attr(at, "keycolumn").value()) == "true") f.attributes |= adFldKeyColumn;
  f.baseTable = Attr(at, "basetable").value();
  f.baseColumn = Attr(at, "basecolumn").value();
  f.hidden = std::string(Attr(at, "hidden").value()) == "true";
  return f;
}

// Only AttributeType children count. A nameless field or an empty schema raises.
SavedFields ReadSchema(pugi::xml_node et) {
  SavedFields out;
  for (pugi::xml_node at : et.children()) {
    if (Local(at.name()) != "AttributeType") continue;
    std::string xname = at.attribute("name").value();
    if (xname.empty()) Invalid("a field has no name");
    FieldInfo f = ReadField(at, xname);
    out.kinds.push_back(KindOfAdoType(f.type));
    out.cols.push_back(std::move(f));
    out.names.push_back(xname);
  }
  if (out.cols.empty()) Invalid("the schema has no fields");
  // Visible fields come first, then hidden ones, each in file order.
  for (size_t i = 0; i < out.cols.size(); ++i)
    if (!out.cols[i].hidden) out.order.push_back(i);
  for (size_t i = 0; i < out.cols.size(); ++i)
    if (out.cols[i].hidden) out.order.push_back(i);
  return out;
}

// The rows of rs:data, pending changes as such; id: the next bookmark.
std::vector<RowPtr> ReadData(pugi::xml_node data, const SavedFields& fields, uint64_t& id) {
  const std::vector<size_t>& order = fields.order;
  // Values are indexed by recordset position k and looked up by the file name of order[k]. Without
  // overlay, every value starts as Null; with overlay, only attributes present in the row replace
  // the values already there.
  auto readRow = [&](pugi::xml_node z, std::vector<com::Variant>& values, bool overlay) {
    if (!overlay) values.assign(order.size(), com::Variant::Null());
    for (size_t k = 0; k < order.size(); ++k) {
      pugi::xml_attribute a = z.attribute(fields.names[order[k]].c_str());
      if (a) values[k] = ParseValue(a.value(), fields.kinds[order[k]]);
    }
  };
  std::vector<RowPtr> rows;
  // Ids are handed out in document order from the caller's id, which is left one past the last for
  // nextRowId.
  auto add = [&](int32_t status) {
    auto r = std::make_shared<Row>();
    r->status = status;
    r->id = id++;
    rows.push_back(r);
    return r;
  };
  // Children with other local names are skipped.
  for (pugi::xml_node n : data.children()) {
    std::string local = Local(n.name());
    if (local == "row") {
      auto r = add(adRecUnmodified);
      readRow(n, r->values, false);
    } else if (local == "insert") {
      for (pugi::xml_node z : n.children()) {
        if (Local(z.name()) != "row") continue;
        auto r = add(adRecNew);
        readRow(z, r->values, false);
        // A new row has no original, so each original value is Null.
        r->original.assign(order.size(), com::Variant::Null());
      }
    } else if (local == "update") {
      // Only the first row under rs:original and the first direct row are used. Without a current
      // row, the values stay equal to the original.
      pugi::xml_node orig = Child(Child(n, "original"), "row");
      pugi::xml_node now = Child(n, "row");
      if (!orig) Invalid("an update has no original row");
      auto r = add(adRecModified);
      readRow(orig, r->original, false);
      r->values = r->original;
      if (now) readRow(now, r->values, true);
    } else if (local == "delete") {
      for (pugi::xml_node z : n.children()) {
        if (Local(z.name()) != "row") continue;
        auto r = add(adRecDeleted);
        readRow(z, r->original, false);
        r->values = r->original;
      }
    }
  }
  return rows;
}

}  // namespace

// The file is parsed, checked and its rows built before d.Reset, so a bad file raises while the
// recordset is still as it was.
void LoadXml(Recordset::Impl& d, const std::string& path) {
  com::FilePath(path, kSourceRecordset);
  pugi::xml_document doc;
  pugi::xml_parse_result ok = doc.load_file(path.c_str());
  // A missing path is reported as unopenable; any other parse failure is reported with pugixml's
  // description.
  if (!ok) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
      com::Raise(errors::Unspecified, kSourceRecordset, "File could not be opened: " + path);
    Invalid(ok.description());
  }
  // The root element's name is not checked. Without rs:data, Child gives an empty node and
  // ReadData returns no rows.
  pugi::xml_node xml = doc.first_child();
  pugi::xml_node et = Child(Child(xml, "Schema"), "ElementType");
  if (!et) Invalid("no schema");
  const SavedFields fields = ReadSchema(et);
  uint64_t id = 1;
  std::vector<RowPtr> rows = ReadData(Child(xml, "data"), fields, id);
  d.Reset();
  for (size_t k : fields.order) {
    // Columns and kinds are appended in order, so they line up with each row's values; visible
    // counts the leading visible fields.
    d.columns.Edit().push_back(fields.cols[k]);
    d.kinds.push_back(fields.kinds[k]);
    if (!fields.cols[k].hidden) ++d.visible;
  }
  d.rows = std::move(rows);
  d.nextRowId = id;
  // A loaded recordset has no source and is opened as a client-side static cursor with batch
  // optimistic locking, positioned at its first row after RebuildView.
  d.source.clear();
  d.cursorLocation = adUseClient;
  d.cursorType = adOpenStatic;
  d.lockType = adLockBatchOptimistic;
  d.open = true;
  d.RebuildView();
  d.pos = 0;
}

}  // namespace ado::detail
