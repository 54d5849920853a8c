#pragma once
// A temporary folder removed with everything in it when it goes, names that are not valid UTF-8
// included: QTemporaryDir cannot reach those and leaves them (and their folders) behind. And the
// making of a file by its path's bytes, the way to make such a name in a test.
#include <QByteArray>
#include <QTemporaryDir>

namespace kestrine::test {

class ScratchDir : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    ~ScratchDir();
};

// Creates the file at `nativePath` (the file system's bytes; it must not exist) holding `bytes`;
// fails the current test when it cannot.
void makeFile(const QByteArray& nativePath, const QByteArray& bytes);

} // namespace kestrine::test
