// What the vault's cache saves: a load answered from memory against a read from the Secret
// Service, and the cost of one atomic settings-file save. Run the Secret Service figures on a
// bus with a keyring: tests/linux/with-keyring build/release/bench/bench_token_vault

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/linux/secret_service_store.hpp"
#include "store/store.hpp"
#include "token_vault/token_vault.hpp"

namespace {

using namespace velmor;

class NoStore final : public platform::CredentialStore {
  public:
    util::Result<std::optional<std::string>> keychain_read() override {
        return std::optional<std::string>();
    }
    util::Status keychain_write(const std::string&) override { return util::ok_status(); }
    util::Status keychain_delete() override { return util::ok_status(); }
};

void BM_LoadFromCache(benchmark::State& state) {
    token_vault::TokenVault vault(std::make_unique<NoStore>());
    vault.set_cached_token(std::string(600, 't'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(token_vault::load_cached_or_stored_token(vault));
    }
}
BENCHMARK(BM_LoadFromCache);

void BM_SecretServiceRead(benchmark::State& state) {
    platform::linux_secret::SecretServiceStore store(platform::kServiceName,
                                                     platform::kAccountName);
    if (auto written = store.keychain_write(std::string(600, 't')); !written.ok()) {
        state.SkipWithError(written.error().c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.keychain_read());
    }
    (void)store.keychain_delete();
}
BENCHMARK(BM_SecretServiceRead)->Unit(benchmark::kMillisecond);

void BM_SettingsSave(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-bench.XXXXXX");
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    {
        store::StoreRegistry registry(dir);
        auto settings = registry.load("agent-config.json", std::nullopt).value();
        settings->set("session", {{"serverUrl", "https://a.test"}, {"agentId", 7}});
        for (auto _ : state) {
            benchmark::DoNotOptimize(settings->save());
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
