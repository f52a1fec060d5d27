#pragma once

// What the store tests need: no database, no widgets, no application object.

#include "ProgramDir.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A test name for a case of a table: its index and the letters and digits of its text.
// Case structs print as their name (a PrintTo beside each), so test names and failure reports
// never show a password a case holds.
std::string TestCaseName(std::size_t index, const std::string &text);

// A fresh program directory for one test.
class ProgramFolder
{
public:
    ProgramFolder();
    ~ProgramFolder();
    std::string dir() const; // with a trailing "/"
    std::string path(const std::string &name) const { return dir() + name; }
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;
    // The log's lines without their time stamps.
    std::vector<std::string> logMessages() const;

private:
    QTemporaryDir m_dir;
};

// A fresh program folder that the store functions using ProgramDir work in.
class ProgramDirTest : public ::testing::Test
{
protected:
    ProgramDirTest();
    ProgramFolder folder;

private:
    ScopedProgramDir m_programDir;
};

// Makes a file or folder unwritable, also for root (immutable flag), until the guard goes.
class ReadOnlyGuard
{
public:
    explicit ReadOnlyGuard(std::string path);
    ~ReadOnlyGuard();
    ReadOnlyGuard(const ReadOnlyGuard &) = delete;
    ReadOnlyGuard &operator=(const ReadOnlyGuard &) = delete;

private:
    std::string m_path;
    bool m_immutable = false;
};

// A small file system (64 KiB tmpfs) mounted over a folder while the guard lives, so that it can
// be filled up. Mounting needs root, as in CI.
class SmallDisk
{
public:
    explicit SmallDisk(const std::string &dir);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    // Writes a file "filler" until the disk is full.
    void fill() const;

private:
    std::string m_dir;
    bool m_mounted = false;
};
