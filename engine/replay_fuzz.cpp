// replay_fuzz: evaluates fuzz inputs (in the fuzz target's layout, fuzz_input.h) and prints,
// for each, its name and its evaluate reply, so two builds of the engine can be compared
// byte for byte over a corpus.
//   replay_fuzz FILE_OR_FOLDER...   (a folder's files in name order)
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fuzz_input.h"

namespace {

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& path) {
    if (!std::filesystem::is_directory(path)) return {path};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const std::filesystem::path& file : inputs_of(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::cerr << "replay_fuzz: could not read " << file.string() << "\n";
                return 1;
            }
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const auto input = pellan::fuzz_input::read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            std::cout << file.string() << "\n";
            if (input) std::cout << pellan::line_results_json(pellan::evaluate_sheet(input->sheet, input->context));
            std::cout << "\n";
        }
    }
    return std::cout.good() ? 0 : 1;
}
