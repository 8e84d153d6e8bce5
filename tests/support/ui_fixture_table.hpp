// The table generated from tests/data/ui_fixture, and a way to assemble
// tables of one's own (damaged entries, a missing page) from its records.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/asset_index.hpp"
#include "core/config/embedded_assets.hpp"

namespace marlin::generated {
const config::EmbeddedAssetTable& ui_fixture();
}  // namespace marlin::generated

namespace marlin::test_support {

inline std::string fixture_file(const std::string& relative) {
    std::ifstream in(std::string(MARLIN_TEST_DATA_DIR) + "/ui_fixture/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A table over copies of records; keeps what the records point at alive.
class AssembledTable {
public:
    struct File {
        std::string path;
        std::vector<std::uint8_t> data;
    };

    explicit AssembledTable(std::vector<File> files, std::vector<config::PolicySource> scripts = {})
        : files_(std::move(files)), scripts_(std::move(scripts)) {
        std::vector<std::string> keys;
        for (const File& f : files_) {
            records_.push_back(config::EmbeddedAsset{f.path, f.data});
            keys.push_back(f.path);
        }
        index_ = *config::compute_asset_index(keys);
        table_ = config::EmbeddedAssetTable(records_, config::AssetIndex{index_.seed, index_.slots}, scripts_, {});
    }
    AssembledTable(const AssembledTable&) = delete;
    AssembledTable& operator=(const AssembledTable&) = delete;

    const config::EmbeddedAssetTable& table() const { return table_; }

    // The stored (compressed) bytes of a fixture record.
    static std::vector<std::uint8_t> stored(std::string_view key) {
        const auto* record = generated::ui_fixture().find(key);
        return record ? std::vector<std::uint8_t>(record->data.begin(), record->data.end())
                      : std::vector<std::uint8_t>{};
    }

private:
    std::vector<File> files_;
    std::vector<config::PolicySource> scripts_;
    std::vector<config::EmbeddedAsset> records_;
    config::ComputedAssetIndex index_;
    config::EmbeddedAssetTable table_;
};

}  // namespace marlin::test_support
