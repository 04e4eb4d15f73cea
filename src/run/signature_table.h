// Where a recovery run takes its file types and signatures from: the settings file, read anew at
// each type's turn so that a hand edit made during the run counts, or the built-in table in
// memory, when the settings could not be stored and the file holds no table to read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/settings_file.h"

namespace tumbo {

class SignatureTable {
 public:
  // The table of the settings file.
  explicit SignatureTable(const SettingsFile& settings) : settings_(&settings) {}

  // The built-in table, taken from memory.
  static SignatureTable BuiltIn() { return SignatureTable(); }

  // The file types in the order they are scanned. Fails where the settings file cannot be found.
  Result<std::vector<std::string>> FileTypes() const;

  // The type's signature as it reads now; nothing when its key has left the settings file's
  // section (a key present with an empty value reads as the empty signature). Fails where the
  // settings file cannot be found.
  Result<std::optional<std::string>> SignatureNow(const std::string& file_type) const;

 private:
  SignatureTable() = default;

  const SettingsFile* settings_ = nullptr;  // null for the built-in table
};

}  // namespace tumbo
