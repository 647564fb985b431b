// A helper of bench/download/wine-https, built for Windows on its own (not
// part of the CMake build): adds the certificate in a PEM file to the
// current user's Root store, so that WinInet in a Wine prefix made for the
// benchmark trusts the sample site's test authority. WinInet takes no file
// of authorities of its own; the store is the only way in.
//
//   trust-authority.exe CA.pem
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: trust-authority CA.pem\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    std::fputs("trust-authority: no PEM certificate in the file\n", stderr);
    return 1;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
    std::fputs("trust-authority: the certificate cannot be decoded\n", stderr);
    return 1;
  }
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) {
    std::fprintf(stderr, "trust-authority: the Root store cannot be opened (error %lu)\n", GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "trust-authority: the certificate was not added (error %lu)\n", error);
    return 1;
  }
  return 0;
}
