/*
 * Opens paths through the shell and stores match card images on disk. For a card, the proposed
 * name is first reduced to a plain file name, then the folder is created and the bytes are written
 * through a POSIX descriptor; a failure at any step comes back as text.
 */
#include "app/folder_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/dispatcher.hpp"
#include "core/utf8_scan.hpp"
#include "core/utf8_text.hpp"

namespace qivo::app {

namespace {

bool allowed_in_card_name(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

bool ends_with_png(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 4);
    // Setting bit 0x20 turns an ASCII capital into its small letter, so ".PNG" and ".Png" match
    // too.
    return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'n' && (tail[3] | 0x20) == 'g';
}

// Writes all of `bytes` to `fd`, retrying interrupted writes.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    // One write may take only part of the buffer, so the loop goes on with the rest. Empty input
    // succeeds without a write.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        // Zero bytes taken would leave the span unchanged and the loop would never end.
        if (n == 0) return fail("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

Status open_folder(App& app, std::string_view path) {
    if (auto opened = app.shell().open_path(std::filesystem::path(path)); !opened)
        return fail(std::move(opened.error().text));
    return {};
}

std::string card_file_name(std::string_view proposed) {
    std::string name;
    name.reserve(proposed.size());
    for (std::size_t i = 0; i < proposed.size();) {
        const auto c = static_cast<unsigned char>(proposed[i]);
        if (allowed_in_card_name(c)) {
            name += static_cast<char>(c);
            ++i;
            continue;
        }
        // One "_" per character, however many bytes it takes.
        name += '_';
        std::size_t n = utf8_sequence_length(proposed, i);
        // A length of 0 still advances one byte, so the loop ends on malformed text as well.
        i += n == 0 ? 1 : n;
    }
    // "..a/b." has become "..a_b." by now and ends as "a_b.png". With separators replaced and
    // outer dots removed, the result cannot be ".." or lead to another folder.
    const auto first = name.find_first_not_of('.');
    if (first == std::string::npos) {
        name.clear();
    } else {
        name.erase(name.find_last_not_of('.') + 1);
        name.erase(0, first);
    }
    if (!ends_with_png(name)) name += ".png";
    // Leading dots are already gone, so ".png" can only come from an empty name: "..." ends here,
    // while a proposed ".png" becomes "png.png".
    if (name == ".png") name = std::string(kDefaultCardName);
    return name;
}

Result<std::string> match_card_save_png(App& app, std::span<const std::uint8_t> bytes, std::string_view filename) {
    auto data_dir = app.shell().app_data_dir();
    if (!data_dir) return fail(data_dir.error());
    const std::filesystem::path cards = *data_dir / kCardsFolder;
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(cards, ec);
    if (ec) return fail(os_error_text(ec));

    const std::filesystem::path file = cards / card_file_name(filename);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(last_os_error_text());
    Status written = write_all(fd, bytes);
    // Closed before the write result is looked at, so the descriptor is released on both paths.
    // The write's error text was taken inside write_all, before close could change errno.
    int closed = ::close(fd);
    if (!written) return fail(written.error());
    // A failed close can mean the data never reached the disk.
    if (closed != 0 && errno != EINTR) return fail(last_os_error_text());
    // The path as text: bytes that are not UTF-8 are replaced.
    return lossy_utf8(file.native());
}

// The types asked for here must match the command table's; a mismatch throws when the command is
// called, not when it is bound.
void bind_folder_commands(Dispatcher& d) {
    d.bind("open_folder", [](CallContext& c) { return to_reply(open_folder(c.app(), c.arg<std::string>("path"))); });
    d.bind("match_card_save_png", [](CallContext& c) {
        return to_reply(match_card_save_png(c.app(), c.arg<std::vector<std::uint8_t>>("bytes"),
                                            c.arg<std::string>("filename")));
    });
}

}  // namespace qivo::app
