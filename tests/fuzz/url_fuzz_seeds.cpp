// Writes the "input" of every object in the given JSON files into its own file, as seeds
// for the URL fuzz targets. Usage: url_fuzz_seeds <out dir> <json file>...

#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: url_fuzz_seeds <out dir> <json file>...\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::cerr << "url_fuzz_seeds: " << out << ": " << ec.message() << "\n";
        return 1;
    }
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        nlohmann::json data;
        try {
            data = nlohmann::json::parse(file);
        } catch (const nlohmann::json::exception& e) {
            std::cerr << "url_fuzz_seeds: " << argv[i] << ": " << e.what() << "\n";
            return 1;
        }
        for (const auto& entry : data) {
            if (!entry.is_object() || !entry.contains("input")) continue;
            const auto input = entry["input"].get<std::string>();
            std::ofstream seed(out / ("seed-" + std::to_string(count++)), std::ios::binary);
            seed.write(input.data(), static_cast<std::streamsize>(input.size()));
        }
    }
    return 0;
}
