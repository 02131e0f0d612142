/*
 * Parses a site's XML file into sections of text entries and caches the result per path.
 * LoadSiteFile stamps the file and returns the cached snapshot while the stamp is unchanged.
 * Otherwise it reads and parses outside the lock, and it caches the result only if the stamp is
 * the same after reading and already settled. Errors carry the caller's source.
 */
#include "SiteConfiguration.h"

#include <map>
#include <mutex>
#include <pugixml.hpp>

#include "VylenorFramework/Errors.h"
#include "com/Error.h"

namespace vylenor {

namespace {

[[noreturn]] void Invalid(const char* source, const std::string& path, const std::string& what) {
  com::Raise(err::ConfigInvalid, source, "The site configuration file \"" + path + "\" " + what);
}

std::shared_ptr<const SiteConfig> Parse(const std::string& text, const std::string& path, const char* source) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
  // The parser's description is generic; the offset names the place without quoting the content.
  if (!r)
    Invalid(source, path,
            std::string("is not valid XML (") + r.description() + " at byte " + std::to_string(r.offset) + ")");
  pugi::xml_node root = doc.child("siteConfiguration");
  if (!root) Invalid(source, path, "has no \"siteConfiguration\" root element");
  auto site = std::make_shared<SiteConfig>();
  site->path = path;
  for (pugi::xml_node s : root.children("section")) {
    std::string name = s.attribute("name").value();
    if (name.empty()) Invalid(source, path, "has a \"section\" without a name");
    // Section names differing only in case merge into one section, and the first spelling is kept
    // as its name.
    Section& section = site->sections[Lower(name)];
    if (section.name.empty()) section.name = name;
    for (pugi::xml_node e : s.children("entry")) {
      std::string key = e.attribute("key").value();
      if (key.empty()) Invalid(source, path, "has an \"entry\" without a key in section \"" + name + "\"");
      pugi::xml_attribute value = e.attribute("value");
      // The value attribute wins; without one the element's text is used, so <entry
      // key="a">x</entry> gives "x".
      std::string text = value ? value.value() : e.text().get();
      // A key given twice raises, even across two same-named section elements that merged.
      if (!section.entries.emplace(Lower(key), com::Variant(std::move(text))).second)
        Invalid(source, path, "gives the entry \"" + key + "\" of section \"" + name + "\" twice");
    }
  }
  return site;
}

}  // namespace

std::shared_ptr<const SiteConfig> LoadSiteFile(const std::string& path, const char* source) {
  static std::mutex mu;
  struct Cached {
    FileStamp stamp;
    std::shared_ptr<const SiteConfig> site;
  };
  static std::map<std::string, Cached> cache;

  FileStamp stamp;
  // A missing file raises before the cache is consulted, so a deleted file is never served from
  // the cache.
  if (!StampOf(path, stamp))
    com::Raise(com::err::FileNotFound, source, "The site configuration file \"" + path + "\" does not exist");
  {
    std::lock_guard lock(mu);
    auto it = cache.find(path);
    if (it != cache.end() && it->second.stamp == stamp) return it->second.site;
  }
  // Reading and parsing happen outside the lock, so two threads may parse the same file at once;
  // the last one to finish fills the cache.
  auto site = Parse(ReadWholeFile(path, "site configuration file", source), path, source);
  FileStamp after;
  std::lock_guard lock(mu);
  // A stamp that changed during the read, or one too recent to trust, leaves the cache untouched,
  // and the file is read again next time.
  if (StampOf(path, after) && after == stamp && Settled(stamp)) cache[path] = Cached{stamp, site};
  return site;
}

}  // namespace vylenor
