/*
 * Encrypts and decrypts data with libsodium's XChaCha20-Poly1305 secretstream: a header, then
 * chunks that each carry authentication bytes, the last one tagged FINAL. The stream functions do
 * the cryptography, and the file and text functions feed them file streams, string streams or a
 * temporary file. gf_streamDecrypt and gf_loadDataDocument use the built-in DataDecryptionKey and
 * report failure as false or as a message instead of throwing. gf_parseDataKey turns hexadecimal
 * text into a DataKey.
 */
#include "liveries/data_crypto.h"

#include <sodium.h>

#include <pugixml.hpp>

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/fmt.h"
#include "core/log.h"
#include "platform/fs_path.h"

namespace {

// These asserts tie the header's size constants to libsodium's, so buffers sized by them fit what
// init_push, init_pull, push and pull read and write.
static_assert(dataHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(dataChunkOverheadBytes == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(DataDecryptionKey.size() == crypto_secretstream_xchacha20poly1305_KEYBYTES);

// Decryption reads this many bytes per pull. Chunks pushed with an options.chunkBytes other than
// dataChunkPlainBytes make these reads miss chunk boundaries, so pull fails unless the whole
// stream is a single chunk.
constexpr std::size_t cipherChunkBytes = dataChunkPlainBytes + dataChunkOverheadBytes;

// Every libsodium entry point here calls this first.
void lf_initSodium()
{
    // sodium_init gives 0 on success, 1 if already initialised and -1 on failure. A failed result
    // is cached too, so every later call throws again.
    static const int result = sodium_init();  // thread-safe once; 1 when already done
    if (result < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Reads up to `size` bytes; fewer only at the end of the stream.
std::size_t lf_readUpTo(std::istream& in, unsigned char* data, std::size_t size)
{
    // A short read sets eofbit and failbit, but only badbit counts as an error; gcount gives the
    // bytes actually read.
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    if (in.bad()) throw std::runtime_error("Decryption failed");
    return static_cast<std::size_t>(in.gcount());
}

void lf_write(std::ostream& out, const unsigned char* data, std::size_t size)
{
    // Any failed write leaves the stream false, so the error is caught here rather than at flush
    // time.
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("Could not write the output");
}

}  // namespace

// Plaintext is written chunk by chunk as each chunk authenticates, so after a throw `out` may
// already hold a prefix; the callers remove that output or its temporary file.
void lf_decryptStream(const DataKey& key, std::istream& in, std::ostream& out)
{
    lf_initSodium();
    unsigned char header[dataHeaderBytes];
    crypto_secretstream_xchacha20poly1305_state state;
    // A short header and a rejected header or key both throw the same text.
    if (lf_readUpTo(in, header, sizeof header) != sizeof header ||
        crypto_secretstream_xchacha20poly1305_init_pull(&state, header, key.data()) != 0)
        throw std::runtime_error("Invalid header or key");

    std::vector<unsigned char> cipher(cipherChunkBytes);
    std::vector<unsigned char> plain(dataChunkPlainBytes);
    for (;;) {
        // A full read is a MESSAGE chunk or a full-size FINAL one; a shorter final chunk comes as
        // a short read just before end of stream.
        const std::size_t n = lf_readUpTo(in, cipher.data(), cipher.size());
        // No bytes left before FINAL: a cut stream.
        if (n == 0) throw std::runtime_error("Decryption failed");
        unsigned long long plainSize = 0;
        unsigned char tag = 0;
        // pull checks authentication before it writes plaintext, so a wrong key, an altered byte,
        // reordered chunks or n below the overhead size all return non-zero.
        if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &plainSize, &tag, cipher.data(), n,
                                                       nullptr, 0) != 0)
            throw std::runtime_error("Decryption failed");
        lf_write(out, plain.data(), static_cast<std::size_t>(plainSize));
        // Without FINAL the loop reads on; a stream that stops after a MESSAGE chunk then reaches
        // the n == 0 case.
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) break;
    }
    // Nothing may follow the FINAL chunk.
    if (in.peek() != std::istream::traits_type::eof()) throw std::runtime_error("Decryption failed");
    // Buffered bytes are pushed out here so a write error surfaces before returning.
    out.flush();
    if (!out) throw std::runtime_error("Could not write the output");
}

// The output is truncated before decrypting and written directly, so a failure leaves partial or
// empty plaintext there; gf_streamDecrypt removes it.
void lf_decryptStream(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output)
{
    std::ifstream in(input, std::ios::binary);
    if (!in) throw std::runtime_error("Could not open input file: " + platform::pathText(input));
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not open output file: " + platform::pathText(output));
    lf_decryptStream(key, in, out);
    // close flushes the file buffer, and a write error may only show here.
    out.close();
    if (!out) throw std::runtime_error("Could not write the output");
}

// Never throws: any failure is logged with its input path and the output is removed, giving false.
bool gf_streamDecrypt(const std::filesystem::path& input, const std::filesystem::path& output)
{
    try {
        const DataKey key = DataDecryptionKey;
        lf_decryptStream(key, input, output);
        return true;
    } catch (const std::exception& e) {
        // The user has two such files: the line says which one failed (the
        // texts of a file that cannot be opened name it already).
        const std::string what = e.what();
        const std::string file = platform::pathText(input);
        // rfind with position 0 tests for a prefix. For example, "Decryption failed" gets the
        // input path appended, while "Could not open input file: …" is logged as it stands.
        if (what.rfind("Could not open", 0) != 0)
            logLine("{} exception: {}: {}", "gf_streamDecrypt", what, file);
        else
            logLine("{} exception: {}", "gf_streamDecrypt", what);
    }
    // This is reached only after an exception, so no partly decrypted file stays behind.
    gf_removeFile(output);
    return false;
}

// Returns an empty string on success, otherwise a short problem text; decryption errors become
// that text instead of propagating.
std::string gf_loadDataDocument(const std::filesystem::path& enc, pugi::xml_document& doc)
{
    std::ifstream in(enc, std::ios::binary);
    if (!in) return "cannot be opened";
    std::ostringstream cipher;
    // The whole encrypted file is read into memory. An empty file reads fine here and then fails
    // in decryption with "Invalid header or key".
    cipher << in.rdbuf();
    if (in.bad()) return "cannot be read";
    std::string plain;
    try {
        plain = gf_decryptText(DataDecryptionKey, cipher.str());
    } catch (const std::exception& e) {
        return e.what();
    }
    const pugi::xml_parse_result result = doc.load_buffer(plain.data(), plain.size());
    if (!result) return vr::format("not XML: {}", result.description());
    return {};
}

// symlink_status does not follow links, so a dangling link is still removed. A missing path or a
// status error returns silently, and a failed removal is only logged.
void gf_removeFile(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(status)) return;
    if (!std::filesystem::remove(path, ec) && ec)
        logLineMarked("Warning: could not remove {}, errorcode: {}", platform::pathText(path), ec.message());
}

// Writes the header first, then chunks of options.chunkBytes, looking one byte ahead so the last
// data chunk carries FINAL itself unless options.emptyFinalChunk asks for a separate empty one.
void gf_encryptStream(const DataKey& key, std::istream& in, std::ostream& out, const EncryptOptions& options)
{
    // A zero-size buffer could never carry data, so it is refused before anything is written.
    if (options.chunkBytes == 0) throw std::invalid_argument("chunk size 0");
    lf_initSodium();
    unsigned char header[dataHeaderBytes];
    crypto_secretstream_xchacha20poly1305_state state;
    // init_push draws a fresh random header, so encrypting the same input twice gives different
    // output.
    crypto_secretstream_xchacha20poly1305_init_push(&state, header, key.data());
    lf_write(out, header, sizeof header);

    std::vector<unsigned char> plain(options.chunkBytes);
    std::vector<unsigned char> cipher(options.chunkBytes + dataChunkOverheadBytes);
    auto push = [&](std::size_t n, unsigned char tag) {
        unsigned long long size = 0;
        crypto_secretstream_xchacha20poly1305_push(&state, cipher.data(), &size, plain.data(), n, nullptr, 0, tag);
        lf_write(out, cipher.data(), static_cast<std::size_t>(size));
    };
    std::size_t n = lf_readUpTo(in, plain.data(), plain.size());
    for (;;) {
        // With chunkBytes 4 and 8 input bytes: the first read gets 4, peek sees more, so that
        // chunk is a MESSAGE; the second read gets 4, peek hits end, so FINAL carries 4 bytes.
        // Empty input gives one empty FINAL chunk.
        const bool last = n < plain.size() || in.peek() == std::istream::traits_type::eof();
        if (!last) {
            push(n, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
            n = lf_readUpTo(in, plain.data(), plain.size());
            continue;
        }
        if (options.emptyFinalChunk) {
            // n is 0 here only for empty input, which then gets no empty MESSAGE chunk.
            if (n > 0) push(n, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
            push(0, crypto_secretstream_xchacha20poly1305_TAG_FINAL);
        } else {
            push(n, crypto_secretstream_xchacha20poly1305_TAG_FINAL);
        }
        break;
    }
    out.flush();
    if (!out) throw std::runtime_error("Could not write the output");
}

namespace {

// Runs `write` on "<output>.tmp" and renames that over the output; on any
// failure the temporary file is removed and the output left as it was.
template <class Write>
void lf_writeThroughTemporary(std::istream& in, const std::filesystem::path& output, Write write)
{
    std::filesystem::path temporary = output;
    temporary += ".tmp";
    try {
        {
            // The inner block ends the stream's life, closing the file before it is renamed.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) throw std::runtime_error("Could not open output file: " + platform::pathText(output));
            write(in, out);
            out.close();
            if (!out) throw std::runtime_error("Could not write the output");
        }
        std::filesystem::rename(temporary, output);
    } catch (const std::filesystem::filesystem_error& e) {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        throw std::runtime_error(vr::format("Could not write {}: {}", platform::pathText(output), e.code().message()));
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        throw;
    }
}

std::ifstream lf_openInput(const std::filesystem::path& input)
{
    std::ifstream in(input, std::ios::binary);
    if (!in) throw std::runtime_error("Could not open input file: " + platform::pathText(input));
    return in;
}

}  // namespace

// The output is replaced only when the whole encryption succeeds.
void gf_encryptFile(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output,
                    const EncryptOptions& options)
{
    std::ifstream in = lf_openInput(input);
    lf_writeThroughTemporary(in, output,
                             [&](std::istream& i, std::ostream& o) { gf_encryptStream(key, i, o, options); });
}

// Unlike the path overload of lf_decryptStream, this never leaves partial plaintext at `output`.
void gf_decryptFile(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output)
{
    std::ifstream in = lf_openInput(input);
    lf_writeThroughTemporary(in, output, [&](std::istream& i, std::ostream& o) { lf_decryptStream(key, i, o); });
}

std::string gf_encryptText(const DataKey& key, std::string_view plain, const EncryptOptions& options)
{
    // The input is copied into the string stream, so memory use is about twice the text plus the
    // result.
    std::istringstream in{std::string(plain)};
    std::ostringstream out;
    gf_encryptStream(key, in, out, options);
    return std::move(out).str();
}

std::string gf_decryptText(const DataKey& key, std::string_view cipher)
{
    std::istringstream in{std::string(cipher)};
    std::ostringstream out;
    lf_decryptStream(key, in, out);
    return std::move(out).str();
}

// Two digits make each byte, high digit first, in either case: "1f" gives 1*16+15 = 31. A wrong
// length or any non-hex character throws invalid_argument.
DataKey gf_parseDataKey(std::string_view hex)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    DataKey key{};
    if (hex.size() != key.size() * 2) throw std::invalid_argument("a key is 64 hexadecimal digits");
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = digit(hex[2 * i]);
        const int lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("a key is 64 hexadecimal digits");
        key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return key;
}
