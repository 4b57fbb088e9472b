// fx_wifi_save SSID [REGION]: stores SSID with the passphrase read from stdin
// (one line; empty for an open network) in BOARD_ROOT's encrypted Wi-Fi list.
#include "fxcore/net/wifi/wifi_cred_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>

// Fills one zeroed Wi-Fi record from the arguments and standard input, checking lengths before
// copying, and hands it to the credential store; status 2 means bad input and 1 a failed store.
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || !std::getenv("BOARD_ROOT")) {
        std::fprintf(stderr, "usage: BOARD_ROOT=DIR fx_wifi_save SSID [REGION] < passphrase\n");
        return 2;
    }
    WifiCredRecord r = {};
    if (std::strlen(argv[1]) == 0 || std::strlen(argv[1]) >= sizeof r.ssid) {
        std::fprintf(stderr, "fx_wifi_save: the name takes 1 to 32 bytes\n");
        return 2;
    }
    std::snprintf(r.ssid, sizeof r.ssid, "%s", argv[1]);
    char line[128] = {};
    // End of input leaves the line empty, which counts as an open network.
    if (std::fgets(line, sizeof line, stdin))
        line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strlen(line) >= sizeof r.passphrase) {
        OPENSSL_cleanse(line, sizeof line);
        std::fprintf(stderr, "fx_wifi_save: the passphrase takes at most 63 bytes\n");
        return 2;
    }
    std::snprintf(r.passphrase, sizeof r.passphrase, "%s", line);
    OPENSSL_cleanse(line, sizeof line);
    r.secured = r.passphrase[0] ? 1 : 0;
    const char* region = argc == 3 ? argv[2] : "00";
    if (std::strlen(region) != 2) {
        std::fprintf(stderr, "fx_wifi_save: the region takes two characters\n");
        return 2;
    }
    // Exactly two characters are copied, without a terminator.
    std::memcpy(r.region, region, 2);
    int rc = WifiCredStore_Upsert(&r);
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on a variable that is not
    // read again.
    OPENSSL_cleanse(&r, sizeof r);
    return rc == 0 ? 0 : 1;
}
