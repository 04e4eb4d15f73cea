#include "run/signature_table.h"

#include "common/paths.h"

namespace tumbo {

std::vector<std::string> SignatureTable::FileTypes() const {
  if (settings_ != nullptr) return settings_->FileTypes();
  std::vector<std::string> file_types;
  for (const BuiltInSignature& row : BuiltInSignatures()) file_types.push_back(row.file_type);
  return file_types;
}

std::optional<std::string> SignatureTable::SignatureNow(const std::string& file_type) const {
  if (settings_ == nullptr) {
    for (const BuiltInSignature& row : BuiltInSignatures()) {
      if (row.file_type == file_type) return row.bytes;
    }
    return std::nullopt;
  }
  // A key that reads empty may still be there with an empty value, a signature that begins every
  // block, so only then is the key list looked at too.
  std::string signature = settings_->Read(file_type);
  if (!signature.empty()) return signature;
  for (const std::string& key : settings_->KeyNames()) {
    if (EqualsIgnoringAsciiCase(key, file_type)) return signature;
  }
  return std::nullopt;
}

}  // namespace tumbo
