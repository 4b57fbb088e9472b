#pragma once
// Finds the instrument's recovery serial port among the computer's ttys.
#include <QString>
#include <cstdint>
#include <optional>

struct DeviceDiscovery {
    // The computer folder the search looks in (HOST_ROOT); none when this
    // build may not search (no HOST_ROOT, or "/").
    static std::optional<QString> hostRoot();
    // HOST_ROOT/dev/<name> of the first tty (in name order) whose USB device
    // has these ids.
    static std::optional<QString> findPort(uint16_t vendorID, uint16_t productID);
    static std::optional<QString> findPortIn(const QString& root, uint16_t vendorID, uint16_t productID);
};
