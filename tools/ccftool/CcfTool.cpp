/*
 * Implements the ccftool command line. run picks the command from the first argument. For encode
 * and decode, it reads the input once to refuse a file of the wrong shape; encodeFile or
 * decodeFile then reads it again and writes the output. For check, it hands the path to checkFile
 * and prints that report. Every failure goes to the err stream with exit status 1, and a command
 * line that is not understood prints the usage and returns UsageError.
 */
#include "tools/ccftool/CcfTool.h"

#include "tools/ccftool/ConfigCheck.h"

#include "common/pipeline/BoundedRead.h"
#include "acquisition/config/ConfigFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>


namespace {

bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    // Reads at most MaxConfigFileBytes, so a larger file is refused whole rather than cut to a
    // prefix.
    switch (utils::readBounded(path, utils::MaxConfigFileBytes, bytes)) {
    case utils::BoundedRead::Ok:
        return true;
    case utils::BoundedRead::TooLarge:
        *error = "Cannot read " + path + ": larger than any configuration";
        return false;
    case utils::BoundedRead::CannotOpen:
        break;
    }
    // readBounded only says that the file could not be opened, so the file is opened again here
    // just to take QFile's error text for the message.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    *error = "Cannot read " + path + ": " + file.errorString();
    return false;
}

bool writeAll(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    // A write that stores fewer bytes than given counts as a failure, so a partial output is never
    // reported as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *error = "Cannot write " + path + ": " + file.errorString();
        return false;
    }
    return true;
}

} // namespace

namespace ccftool {

bool encodeFile(const QString &plainPath, const QString &outPath, QString *error)
{
    QByteArray plain;
    if (!readAll(plainPath, &plain, error))
        return false;
    // Latin-1 maps each byte to the character of the same code, so every byte value, 0 to 255,
    // reaches encrypt unchanged.
    return writeAll(outPath, utils::encrypt(QString::fromLatin1(plain.constData(), plain.size())), error);
}

bool decodeFile(const QString &scrambledPath, const QString &outPath, QString *error)
{
    QByteArray scrambled;
    if (!readAll(scrambledPath, &scrambled, error))
        return false;
    // toLatin1 turns each descrambled character back into one byte.
    return writeAll(outPath, utils::decrypt(scrambled).toLatin1(), error);
}

int run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QString usage = "usage: ccftool encode PLAIN OUT\n"
                          "       ccftool decode SCRAMBLED OUT\n"
                          "       ccftool check FILE\n";
    const QString command = args.value(0);
    QString error;
    // Any other argument count for these commands falls through to the usage text.
    if ((command == "encode" || command == "decode") && args.size() == 3) {
        QByteArray input;
        // The input is read here only for the shape check; encodeFile and decodeFile read the file
        // again from its path.
        if (!readAll(args[1], &input, &error)) {
            err << error << '\n';
            return 1;
        }
        // Refused before anything is written: scrambling twice or descrambling
        // plain text gives a file that only looks like it worked.
        const QString refusal = command == "encode" ? plainInputProblem(args[1], input)
                                                    : scrambledInputProblem(args[1], input);
        if (!refusal.isEmpty()) {
            err << refusal << '\n';
            return 1;
        }
        const bool ok = command == "encode" ? encodeFile(args[1], args[2], &error)
                                            : decodeFile(args[1], args[2], &error);
        if (!ok) {
            err << error << '\n';
            return 1;
        }
        // Only a warning: the output is already written and the exit status stays 0.
        if (command == "decode" && input.size() % 2 != 0)
            err << "warning: " << args[1] << " ends inside a character (an odd number of bytes): was it cut short?\n";
        return 0;
    }
    if (command == "check" && args.size() == 2) {
        const QFileInfo file(args[1]);
        // A missing bare name with no slash gets a hint about where the sample files are built. A
        // missing path with a slash goes on to checkFile, whose parser status reports it.
        if (!file.exists() && !args[1].contains('/')) {
            err << "check takes the path of a scrambled configuration file, and there is no file \"" << args[1]
                << "\" here (the sample configurations are built into the build folder's configs/, e.g. "
                   "build/configs/mira_1ch.ccf2)\n";
            return 1;
        }
        if (file.isDir()) {
            err << "check takes the path of a scrambled configuration file; " << args[1] << " is a folder\n";
            return 1;
        }
        // The exit status comes from CheckResult: 0 clean, 1 not parsed, 2 parsed with warnings.
        const CheckResult result = checkFile(args[1]);
        out << result.report();
        return result.exitStatus();
    }
    err << usage;
    return UsageError;
}

QString plainInputProblem(const QString &path, const QByteArray &bytes)
{
    const TextShape shape = shapeOf(bytes);
    // An empty file passes and encodes to an empty output. Bytes that are plain text pass even if
    // they would also descramble to text, because plainIsText is tested first.
    if (shape.empty || shape.plainIsText)
        return QString();
    if (shape.scrambledIsText)
        return path + " is scrambled already: encode takes a plain text file";
    return path + " does not look like a plain configuration text (it holds control characters)";
}

QString scrambledInputProblem(const QString &path, const QByteArray &bytes)
{
    const TextShape shape = shapeOf(bytes);
    // An empty file passes. Bytes that descramble to text pass even when they are plain text too,
    // because scrambledIsText is tested first.
    if (shape.empty || shape.scrambledIsText)
        return QString();
    if (shape.plainIsText)
        return path + " is a plain text file, not a scrambled configuration: there is nothing to decode";
    return path + " does not look like a scrambled configuration (descrambled, it holds control characters)";
}

} // namespace ccftool
