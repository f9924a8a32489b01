/*
 * Builds an updater from settings and then runs three steps in order. check asks each endpoint for
 * a manifest and reports a release newer than the running version. download_verified streams that
 * release into a private file, hashing the same bytes as it goes, and verifies the signature over
 * that hash. install checks the package format and versions before handing the file to the
 * desktop's default handler. Every request takes its options from http_options, so the insecure
 * flag, CA file and user agent are the same for manifests and downloads; only the accepted type,
 * body cap and limits differ.
 */
#include "updater/updater.hpp"

#include <algorithm>
#include <utility>

#include "updater/http_client.hpp"
#include "updater/installer_file.hpp"
#include "updater/package_version.hpp"
#include "updater/signature.hpp"

namespace velmor::updater {
namespace {

HttpOptions http_options(const UpdaterSettings& settings, std::string accept, std::size_t max_body,
                         const RequestLimits& limits) {
    HttpOptions options;
    options.max_body = max_body;
    options.limits = limits;
    options.allow_insecure = settings.allow_insecure;
    options.accept = std::move(accept);
    // The running version goes into the agent string, so "1.4.0" gives "VelmorDesk-Agent/1.4.0
    // (updater)".
    options.user_agent = "VelmorDesk-Agent/" + settings.current_version + " (updater)";
    options.ca_file = settings.ca_file;
    return options;
}

}  // namespace

util::Result<Updater> Updater::build(UpdaterSettings settings) {
    // The constructor is private, so every Updater has passed this endpoint check once, here.
    if (auto usable = check_endpoints(settings); !usable.ok()) {
        return std::move(usable).failure();
    }
    return Updater(std::move(settings));
}

util::Result<std::optional<Release>> Updater::check() const {
    // A non-2xx answer sets this text again, so the error returned is always the one met at the
    // last endpoint tried.
    std::string last_error = kNoValidRelease;
    // The running version is parsed before any request, so a version that is not semantic fails
    // without asking any endpoint.
    const auto current = parse_version(settings_.current_version);
    if (!current) {
        return util::err("the running version is not a semantic version");
    }
    for (const auto& endpoint : settings_.endpoints) {
        const auto url = fill_placeholders(endpoint, settings_.current_version, settings_.platform);
        const auto options = http_options(settings_, "application/json", kMaxManifestBytes,
                                          settings_.manifest_limits);
        auto response = http_get(url, options);
        if (!response.ok()) {
            last_error = response.error();
            continue;
        }
        // http_get reports a non-2xx status as a response, not an error, so it is turned into the
        // no-valid-release error here and the next endpoint is tried.
        if (response->status < 200 || response->status > 299) {
            last_error = kNoValidRelease;
            continue;
        }
        const auto& body = response->body;
        // The body bytes are read as characters in place, without a copy.
        auto release = parse_manifest(
            std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
            settings_.platform);
        if (!release.ok()) {
            last_error = release.error();
            continue;
        }
        // The first valid manifest ends the loop either way, and later endpoints are not asked.
        // For example, when running 1.4.0 with a manifest of 1.4.0-rc.1, the compare is negative
        // and the answer is none.
        if (compare_versions(release->version, *current) > 0) {
            return std::optional<Release>(std::move(release).value());
        }
        return std::optional<Release>();
    }
    return util::err(last_error);
}

util::Result<VerifiedPackage> Updater::download_verified(const Release& release) const {
    // The file exists before the request so that each piece can be stored as it arrives.
    auto file = PrivateFile::create(installer_file_name(release.version));
    if (!file.ok()) {
        return util::err("could not store the download: " + file.error());
    }
    PrehashState prehash;
    const auto options = http_options(settings_, "application/octet-stream", kMaxDownloadBytes,
                                      settings_.download_limits);
    // Each piece is hashed before it is appended, so the hash and the file see the same bytes in
    // the same order. A failed append hands an error status back to http_get.
    auto status = http_get(release.url, options, [&](std::span<const std::uint8_t> piece) {
        prehash.update(piece);
        if (auto stored = file->append(piece); !stored.ok()) {
            return util::Status(util::err("could not store the download: " + stored.error()));
        }
        return util::ok_status();
    });
    if (!status.ok()) {
        return status.failure();
    }
    // The status is only known after the body has streamed, so a refused answer still came through
    // the hash and the file.
    if (*status < 200 || *status > 299) {
        return util::err("Download request failed with status: " + status_with_reason(*status));
    }
    // The file is finished before the signature check, so a verified package always refers to a
    // completed file.
    if (auto stored = file->finish(); !stored.ok()) {
        return util::err("could not store the download: " + stored.error());
    }
    // The hash covers exactly the bytes written to the file.
    if (auto verified = verify_prehashed(prehash.finish(), release.signature, settings_.pubkey);
        !verified.ok()) {
        return verified.failure();
    }
    // From here the package owns the file.
    return VerifiedPackage{release, std::move(file).value()};
}

util::Status Updater::install(VerifiedPackage package, const InstallHooks& hooks) const {
    // The head bytes are checked before the file is read for its version.
    if (!is_debian_package(package.file.head())) {
        return util::err("invalid updater binary format");
    }
    const auto running = parse_version(settings_.current_version);
    if (!running) {
        return util::err("the running version is not a semantic version");
    }
    // The version is read from the package itself rather than taken from the manifest, so the two
    // can be compared.
    auto version = read_package_version(package.file.path());
    if (!version.ok()) {
        return version.failure();
    }
    if (auto offered = check_package_version(*version, package.release.version, *running);
        !offered.ok()) {
        return offered.failure();
    }
    // NoHandler and Failed give different error texts; only Launched goes on.
    const Launch launch = hooks.open_with_default_handler(package.file.path());
    if (launch != Launch::Launched) {
        return util::err(launch == Launch::NoHandler ? kNoHandler : kInstallFailed);
    }
    package.file.keep();  // the installer has it now
    // end_process runs only after the launch was reported and the file was kept.
    hooks.end_process();
    return util::ok_status();
}

}  // namespace velmor::updater
