#pragma once
// What the shell answers when the window asks for something: which requests
// are for the shell's own origin, and the status and headers of an answer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets.hpp"

namespace corvane {

// The path a request for the shell's origin names, without query or
// fragment ("/" for the origin itself); nothing for any other address.
std::optional<std::string> own_request_path(std::string_view url, std::string_view origin);

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct AnswerHead {
  int status = 200;
  std::vector<Header> headers;
};

// The status and headers for an asset (null: there is none to answer with).
// `unpacked` says whether its body could be decompressed; when not, the
// answer is a plain-text 500. `policy` goes with HTML pages only.
AnswerHead answer_head(const EmbeddedAsset* asset, bool unpacked, std::string_view policy);

}  // namespace corvane
