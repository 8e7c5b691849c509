// The credential entry in Credential Manager: a generic credential whose
// target is "screen.Corvane Meet Room", user "screen", persisted for the
// enterprise (roams with the profile). Every call reads the entry afresh.
#include <windows.h>
// after windows.h
#include <wincred.h>

#include <memory>
#include <vector>

#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {
namespace {

// CredReadW allocates the entry and its strings as one block, which CredFree releases.
struct CredFreeDeleter {
  void operator()(CREDENTIALW* c) const { ::CredFree(c); }
};
using CredentialPtr = std::unique_ptr<CREDENTIALW, CredFreeDeleter>;

// The secret's wide copy is wiped before its memory goes back.
class WipedBuffer {
 public:
  explicit WipedBuffer(std::wstring text) : text_(std::move(text)) {}
  // The size counts characters, so it is scaled to bytes: ten characters wipe twenty bytes.
  ~WipedBuffer() { ::SecureZeroMemory(text_.data(), text_.size() * sizeof(wchar_t)); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;

  // Borrows the text, so it must not outlive this buffer.
  std::wstring_view view() const { return text_; }
  BYTE* bytes() { return reinterpret_cast<BYTE*>(text_.data()); }
  // The terminating null is left out, so the stored blob holds the characters alone.
  DWORD byte_size() const { return static_cast<DWORD>(text_.size() * sizeof(wchar_t)); }

 private:
  std::wstring text_;
};

constexpr const wchar_t* kComment = L"Sign-in of this Corvane Board";

// Credential Manager limits a generic credential's blob to this many bytes.
constexpr std::size_t kMaxBlob = CRED_MAX_CREDENTIAL_BLOB_SIZE;

}  // namespace

// The target is the key that get(), set() and clear() look entries up by; a store made with
// another target does not see entries saved under this one.
std::wstring credential_target() { return std::wstring(kCredentialUser) + L"." + kCredentialService; }

CredentialManagerStore::CredentialManagerStore(std::wstring target, std::wstring user)
    : target_(std::move(target)), user_(std::move(user)) {}

// There are three outcomes: the secret, an empty optional when no entry exists, or an error.
// Callers can thus tell "never signed in" from a store that failed.
Result<std::optional<std::string>> CredentialManagerStore::get() {
  CREDENTIALW* raw = nullptr;
  if (!::CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    if (::GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>{};
    return last_error(Errc::store, "the credential store failed");
  }
  const CredentialPtr credential(raw);
  const DWORD size = credential->CredentialBlobSize;
  // Each code unit takes two bytes, so a blob of 7 bytes is refused here instead of losing its
  // last byte in the division below.
  if (size % 2 != 0) {
    return fail(Errc::store, "the stored credential is damaged: " + std::to_string(size) +
                                 " bytes is not a whole number of UTF-16 code units");
  }
  // Copied out code unit by code unit: the blob carries no alignment promise.
  std::wstring units(size / 2, L'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const BYTE* p = credential->CredentialBlob + 2 * i;
    // The low byte comes first: 0x41 then 0x00 becomes 0x0041, the letter A.
    units[i] = static_cast<wchar_t>(p[0] | (p[1] << 8));
  }
  ::SecureZeroMemory(credential->CredentialBlob, size);
  // Takes over the copied units so that they are wiped on both returns below, whether or not the
  // conversion succeeds.
  const WipedBuffer wipe(std::move(units));
  auto text = narrow(wipe.view());
  if (!text) return fail(Errc::store, "the stored credential is damaged: it is not valid UTF-16");
  return std::optional<std::string>{std::move(*text)};
}

// The value is checked for encoding and length before the store is touched, so a refused value
// leaves an earlier entry as it was.
Result<void> CredentialManagerStore::set(std::string_view value) {
  auto wide = widen(value);
  if (!wide) return fail(Errc::store, "the credential is not valid UTF-8");
  // Declared ahead of the structure that points into it, and alive until CredWriteW has returned.
  WipedBuffer secret(std::move(*wide));
  // The limit applies to the UTF-16 form, not to the UTF-8 input: 100 ASCII characters count as
  // 200 bytes.
  if (secret.byte_size() > kMaxBlob) return fail(Errc::store, "the credential is too long for the store");

  CREDENTIALW credential{};
  credential.Flags = 0;
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target_.data();
  // The structure's field is not const, but CredWriteW only reads the comment.
  credential.Comment = const_cast<wchar_t*>(kComment);
  credential.CredentialBlobSize = secret.byte_size();
  credential.CredentialBlob = secret.bytes();
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.AttributeCount = 0;
  credential.Attributes = nullptr;
  credential.TargetAlias = nullptr;
  credential.UserName = user_.data();
  // An existing entry with the same target and type is replaced, so no clear() is needed first.
  if (!::CredWriteW(&credential, 0))
    return last_error(Errc::store, "the credential store did not keep the secret");
  return {};
}

// An entry that is already absent counts as cleared, so calling this twice succeeds both times.
Result<void> CredentialManagerStore::clear() {
  if (!::CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND) {
    return last_error(Errc::store, "the credential store failed");
  }
  return {};
}

}  // namespace corvane::windows_os
