#pragma once
// Test set-up for the updater: a private folder, a self-signed certificate for 127.0.0.1, signing
// keys of the command-line signing tool, and scripted HTTP(S) servers on 127.0.0.1.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sodium.h>
#include <nlohmann/json.hpp>

// Passed to posix_spawnp so the server process inherits the test's environment.
extern char** environ;

namespace velmor::updater::testing {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A missing file opens no buffer, nothing is streamed, and the
// answer is an empty string instead of an error.
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream truncates the file and is flushed and closed at the end of this
    // statement, so a following read sees all of the text.
    std::ofstream(path, std::ios::binary) << text;
}

// Wraps s in single quotes for /bin/sh, so spaces and shell characters are passed literally.
inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote inside is written as ' \' ' with no spaces between: close the quote, add an
        // escaped quote, then reopen. For example it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

inline void run_or_throw(const std::string& command) {
    // Output is discarded. Any nonzero status, including a tool the shell cannot find, throws with
    // the command text.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

inline fs::path make_temp_dir(const std::string& stem) {
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access. Writing
    // through data() is allowed since C++17.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// Base64 of a whole file's text, as the configuration and the manifest carry keys and signatures.
inline std::string base64_of(const std::string& text) {
    // The encoded length includes a terminating NUL. For example, 3 bytes give 4 characters plus
    // the NUL, so resizing at the first NUL trims the string to 4.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

// Paths of the two key files. pubkey_base64 rereads the public key file on each call and encodes
// its whole text, comment line included.
struct KeyPair {
    fs::path public_key;
    fs::path secret_key;
    std::string pubkey_base64() const { return base64_of(read_text(public_key)); }
};

inline KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
    KeyPair keys{dir / (name + ".pub"), dir / (name + ".key")};
    // -W creates the secret key without a password, so signing never prompts. -f overwrites keys
    // left from an earlier run.
    run_or_throw("minisign -G -W -f -p " + quote(keys.public_key.string()) + " -s " +
                 quote(keys.secret_key.string()));
    return keys;
}

// Signs `file` and answers base64 of the signature file's text.
inline std::string sign_file(const KeyPair& keys, const fs::path& file,
                             const std::string& comment = "timestamp:1765000000\tfile:update") {
    // The signature file sits next to the signed file, so signing the same file again overwrites
    // it. The trusted comment given with -t is where tests put version:X for the package's own
    // version.
    const auto sig = file.string() + ".minisig";
    run_or_throw("minisign -S -s " + quote(keys.secret_key.string()) + " -m " +
                 quote(file.string()) + " -x " + quote(sig) + " -t " + quote(comment));
    return base64_of(read_text(sig));
}

// A Debian package of the agent with `version` in its control file, built by dpkg-deb with the
// given compression of its members (gzip, xz, zstd or none). Answers the package's path.
inline fs::path make_package(const fs::path& dir, const std::string& name,
                             const std::string& version, const std::string& compression = "xz") {
    const fs::path root = dir / (name + ".root");
    // Removes any earlier staging tree of the same name so the build starts fresh. The tree is
    // removed again after the build.
    fs::remove_all(root);
    fs::create_directories(root / "DEBIAN");
    fs::create_directories(root / "usr/share/velmordesk-agent");
    write_text(root / "DEBIAN/control", "Package: velmordesk-agent\nVersion: " + version +
                                            "\nArchitecture: amd64\nMaintainer: VelmorDesk"
                                            " <dev@velmor.invalid>\nDescription: test release\n");
    write_text(root / "usr/share/velmordesk-agent/release", name + "\n");
    // Modes are set outright so the result does not depend on the umask. The package builder
    // refuses a control folder whose mode is outside 0755–0775.
    for (const auto& folder : {root, root / "DEBIAN", root / "usr", root / "usr/share",
                               root / "usr/share/velmordesk-agent"}) {
        fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    }
    const fs::path package = dir / (name + ".deb");
    // --root-owner-group records root as the owner of every file whatever user runs the test. -Z
    // picks the compression of the members.
    run_or_throw("dpkg-deb --root-owner-group -Z" + compression + " --build " +
                 quote(root.string()) + " " + quote(package.string()));
    fs::remove_all(root);
    return package;
}

inline void make_certificate(const fs::path& dir) {
    run_or_throw(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        quote((dir / "key.pem").string()) + " -out " + quote((dir / "cert.pem").string()));
}

// One scripted server process serving `dir` (see release_server.py).
class ScriptedServer {
  public:
    ScriptedServer(const fs::path& dir, const fs::path& cert_dir, bool tls) : dir_(dir) {
        fs::create_directories(dir);
        // VELMOR_RELEASE_SERVER is the script's path, defined at build time.
        std::vector<std::string> args = {"python3", VELMOR_RELEASE_SERVER, dir.string()};
        if (tls) {
            args.insert(args.end(), {"--cert", (cert_dir / "cert.pem").string(), "--key",
                                     (cert_dir / "key.pem").string()});
        }
        // argv points into the strings held by args, so args must stay alive until the spawn call
        // returns.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("could not start the test server");
        }
        // Waits at most 500 × 20 ms = 10 s. The script writing its port file is the only sign that
        // it is ready.
        for (int i = 0; i < 500 && !fs::exists(dir / "port"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!fs::exists(dir / "port")) {
            throw std::runtime_error("the test server did not start");
        }
        port_ = read_text(dir / "port");
        base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + port_;
    }
    // SIGTERM, then waitpid so the child is reaped before the folder it serves can be removed.
    ~ScriptedServer() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Not copyable: two owners would signal and wait on the same pid.
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    const std::string& base() const { return base_; }
    std::string url(const std::string& path) const { return base_ + path; }

    // Every call rewrites the full route map. Writing to a temporary file and renaming it in the
    // same folder means the server never reads a half-written routes.json. A repeated path
    // replaces its earlier answer.
    void route(const std::string& path, nlohmann::json answer) {
        routes_[path] = std::move(answer);
        write_text(dir_ / "routes.json.tmp", routes_.dump());
        fs::rename(dir_ / "routes.json.tmp", dir_ / "routes.json");
    }
    void serve_file(const std::string& path, const fs::path& file, int status = 200) {
        // The copy is keyed by file name alone, so two files with the same name from different
        // folders overwrite each other in the served folder.
        fs::copy_file(file, dir_ / file.filename(), fs::copy_options::overwrite_existing);
        route(path, {{"status", status}, {"file", file.filename().string()}});
    }
    void serve_json(const std::string& path, const nlohmann::json& body, int status = 200) {
        route(path, {{"status", status}, {"body", body.dump()}});
    }

    // Every request so far: {"path": ..., "headers": {lower-case name: value}}.
    std::vector<nlohmann::json> requests() const {
        // One JSON object per line. Before the first request the log does not exist, and the
        // answer is empty.
        std::vector<nlohmann::json> out;
        std::ifstream in(dir_ / "requests.jsonl");
        for (std::string line; std::getline(in, line);) {
            out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }

  private:
    fs::path dir_;
    pid_t pid_ = 0;
    std::string port_;
    std::string base_;
    // Mirrors what was last written to routes.json; route() relies on it to rewrite the whole map
    // each time.
    nlohmann::json routes_ = nlohmann::json::object();
};

}  // namespace velmor::updater::testing
