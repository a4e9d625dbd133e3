#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// A double's bits; std::bit_cast where the C++ library has it (not yet WebAssembly's).
inline uint64_t bitsOfDouble(double value)
{
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<uint64_t>(value);
#else
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
#endif
}
inline double doubleOfBits(uint64_t bits)
{
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<double>(bits);
#else
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
#endif
}

// Numbers as bytes, little-endian whatever the machine, for files that travel between machines.
class ByteWriter {
public:
    template <typename T> void put(T value)
    {
        static_assert(std::is_arithmetic_v<T>);
        if constexpr (std::is_same_v<T, bool>) {
            m_bytes.push_back(value ? '\1' : '\0');
        } else if constexpr (std::is_floating_point_v<T>) {
            put(bitsOfDouble(static_cast<double>(value)));
        } else {
            auto bits = static_cast<std::make_unsigned_t<T>>(value);
            for (size_t i = 0; i < sizeof(T); ++i, bits = decltype(bits)(bits >> 8))
                m_bytes.push_back(char(bits & 0xffu));
        }
    }
    // A length, then the bytes.
    void putText(std::string_view text)
    {
        put(uint64_t(text.size()));
        m_bytes.append(text);
    }
    template <typename T> void putAll(const T *values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            put(values[i]);
    }

    const std::string &bytes() const { return m_bytes; }
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Reads what a ByteWriter wrote. Reading past the end gives zeros and marks the reader as having
// run short, so a reader can read a whole record and ask once whether it was all there.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    template <typename T> T get()
    {
        static_assert(std::is_arithmetic_v<T>);
        if constexpr (std::is_same_v<T, bool>) {
            const auto byte = get<uint8_t>();
            if (byte > 1)
                m_isMalformed = true;
            return byte == 1;
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(doubleOfBits(get<uint64_t>()));
        } else {
            if (!has(sizeof(T)))
                return T {};
            std::make_unsigned_t<T> bits = 0;
            for (size_t i = sizeof(T); i-- > 0;)
                bits = decltype(bits)((bits << 8) | uint8_t(m_bytes[m_position + i]));
            m_position += sizeof(T);
            return static_cast<T>(bits);
        }
    }
    std::string getText()
    {
        const auto size = get<uint64_t>();
        if (!has(size))
            return {};
        // has() found that many bytes left, so the size fits a size_t also where that has 32 bits.
        std::string text(m_bytes.substr(m_position, size_t(size)));
        m_position += size_t(size);
        return text;
    }
    template <typename T> void getAll(T *values, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            values[i] = get<T>();
    }

    // Whether count more bytes are there; if not, the reader has run short.
    bool has(uint64_t count)
    {
        if (count > m_bytes.size() - m_position) {
            m_isShort = true;
            m_position = m_bytes.size();
            return false;
        }
        return true;
    }
    // Whether count items of itemBytes each are there, however large count is.
    bool hasItems(uint64_t count, size_t itemBytes)
    {
        if (count > remaining() / itemBytes) {
            m_isShort = true;
            m_position = m_bytes.size();
            return false;
        }
        return true;
    }
    size_t remaining() const { return m_bytes.size() - m_position; }
    bool isShort() const { return m_isShort; }
    // A value that no writer writes was read: a true or false other than 1 or 0.
    bool isMalformed() const { return m_isMalformed; }

private:
    std::string_view m_bytes;
    size_t m_position = 0;
    bool m_isShort = false;
    bool m_isMalformed = false;
};
