// Debian's minisign program as an independent signer and verifier, in a scratch folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pellan::updater::testing {

class MinisignTool {
public:
    MinisignTool();  // a fresh scratch folder
    ~MinisignTool();
    MinisignTool(const MinisignTool&) = delete;
    MinisignTool& operator=(const MinisignTool&) = delete;

    // A key pair without a password: the files' contents.
    struct Keys {
        std::string public_key_file;
        std::string secret_key_file;
    };
    Keys generate();

    // The .minisig file's contents; `legacy` signs the file itself rather than its digest.
    std::string sign(const Keys& keys, const std::string& data, const std::string& trusted_comment, bool legacy);

    // Whether `minisign -V` accepts the signature.
    bool verify(const std::string& public_key_file, const std::string& data, const std::string& signature_file);

private:
    std::filesystem::path dir_;
    int counter_ = 0;
    std::filesystem::path write(const std::string& name, const std::string& contents);
    static int run(const std::vector<std::string>& argv);
};

}  // namespace pellan::updater::testing
