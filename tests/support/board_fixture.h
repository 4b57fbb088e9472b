#pragma once
// A fresh simulated board in a temporary folder, set as BOARD_ROOT for one test.
#include <string>

class TestBoard {
public:
    // With make_board options ("--no-versions", "--fip X", ...) when lay is true;
    // otherwise an empty temporary folder.
    explicit TestBoard(const std::string& options = "", bool lay = true);
    ~TestBoard();
    const std::string& root() const { return root_; }
    // The real location of an instrument path.
    std::string path(const std::string& instrument_path) const { return root_ + instrument_path; }
    void write(const std::string& instrument_path, const std::string& content) const;
    std::string read(const std::string& instrument_path) const;

private:
    std::string root_;
};
