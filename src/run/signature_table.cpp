#include "run/signature_table.h"

#include "common/paths.h"

namespace tumbo {

Result<std::vector<std::string>> SignatureTable::FileTypes() const {
  if (settings_ != nullptr) return settings_->FileTypes();
  std::vector<std::string> file_types;
  for (const BuiltInSignature& row : BuiltInSignatures()) file_types.push_back(row.file_type);
  return file_types;
}

Result<std::optional<std::string>> SignatureTable::SignatureNow(
    const std::string& file_type) const {
  using Signature = std::optional<std::string>;
  if (settings_ == nullptr) {
    for (const BuiltInSignature& row : BuiltInSignatures()) {
      if (row.file_type == file_type) return Signature(row.bytes);
    }
    return Signature();
  }
  // A key that reads empty may still be there with an empty value, a signature that begins every
  // block, so only then is the key list looked at too.
  Result<std::string> signature = settings_->Read(file_type);
  if (!signature) return signature.error();
  if (!signature->empty()) return Signature(std::move(*signature));
  const Result<std::vector<std::string>> keys = settings_->KeyNames();
  if (!keys) return keys.error();
  for (const std::string& key : *keys) {
    if (EqualsIgnoringAsciiCase(key, file_type)) return Signature(std::string());
  }
  return Signature();
}

}  // namespace tumbo
