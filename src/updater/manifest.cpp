/*
 * Parses an update endpoint's JSON reply into a Release, and fills the placeholders of an endpoint
 * address before it is requested. parse_manifest takes version, notes and pub_date from the top
 * level. It takes url and signature from this platform's entry under "platforms", or from the top
 * level when "platforms" is absent. fill_placeholders puts the running version and the platform's
 * three fields into the address.
 */
#include "updater/manifest.hpp"

#include "util/json_read.hpp"

namespace velmor::updater {
namespace {

std::optional<std::string> text_member(const util::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

void replace_all(std::string& s, std::string_view from, const std::string& to) {
    // The next search starts after the inserted text, so a replacement that itself contains the
    // placeholder is not replaced again and the loop always ends.
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
        s.replace(pos, from.size(), to);
    }
}

}  // namespace

util::Result<Release> parse_manifest(std::string_view json, const Platform& platform) {
    // Parses without throwing, so malformed input becomes a discarded value that is refused just
    // below.
    auto doc = util::Json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return util::err(kNoValidRelease);
    }
    Release release;
    auto version_text = text_member(doc, "version");
    // A missing version, a version that is not text, and text that parse_version rejects all end
    // in kNoValidRelease.
    auto version = version_text ? parse_version(*version_text) : std::nullopt;
    if (!version) {
        return util::err(kNoValidRelease);
    }
    release.version = *version;
    release.version_text = *version_text;
    release.notes = text_member(doc, "notes");
    release.pub_date = text_member(doc, "pub_date").value_or("");

    // Starts at the document itself, so a manifest without "platforms" carries url and signature
    // at its top level.
    const util::Json* entry = &doc;
    if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
        if (!platforms->is_object()) {
            return util::err(kNoValidRelease);
        }
        const std::string key = platform.target + "-" + platform.arch;
        // The bundle-specific key wins. For linux/x86_64/deb, "linux-x86_64-deb" is tried first,
        // then "linux-x86_64"; the error below names only the shorter key.
        auto it = platforms->find(key + "-" + platform.bundle_type);
        if (it == platforms->end()) {
            it = platforms->find(key);
        }
        if (it == platforms->end() || !it->is_object()) {
            return util::err("the platform `" + key +
                             "` was not found in the response `platforms` object");
        }
        entry = &*it;
    }
    auto url = text_member(*entry, "url");
    if (!url) {
        return util::err("the `url` field was not set on the updater response");
    }
    auto signature = text_member(*entry, "signature");
    if (!signature) {
        return util::err("the `signature` field was not set on the updater response");
    }
    // Fields move into the release only after both were found, so a failure returns no partial
    // release.
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    return release;
}

std::string fill_placeholders(std::string endpoint, const std::string& current_version,
                              const Platform& platform) {
    replace_all(endpoint, "{{current_version}}", current_version);
    replace_all(endpoint, "{{target}}", platform.target);
    replace_all(endpoint, "{{arch}}", platform.arch);
    replace_all(endpoint, "{{bundle_type}}", platform.bundle_type);
    return endpoint;
}

}  // namespace velmor::updater
