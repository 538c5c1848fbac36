#pragma once

#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

/**
 * A four-octet IPv4 address field: each octet takes 0-255, a blank octet reads as 0, so an empty
 * field reads 0.0.0.0. Typing a third digit or '.' moves on to the next octet, Backspace in an empty
 * octet moves back, and pasting dotted text fills all four. Tab leaves the field as a whole.
 */
class Ipv4Edit final : public QFrame {
    Q_OBJECT
public:
    static constexpr int Octets = 4;

    explicit Ipv4Edit(QWidget* parent = nullptr);

    /** The address in host byte order (first octet in the high byte). */
    uint32_t address() const;
    void setAddress(uint32_t hostOrder);

    /** Dotted text; blank octets show as 0. */
    QString text() const;
    /**
     * Fills the octets from dotted text ("192.168.1.10"); returns false and changes nothing when the
     * text is not four numbers of 0-255. An empty text clears the field.
     */
    bool setText(const QString& dotted);
    void clear();
    bool isBlank() const;

    /** The edit of one octet, 0-3, left to right. */
    QLineEdit* octetEdit(int index) const { return m_octets[static_cast<std::size_t>(index)]; }

signals:
    void addressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int indexOf(QObject* watched) const;
    void focusOctet(int index, bool atStart);
    void onOctetEdited(int index);

    std::array<QLineEdit*, Octets> m_octets{};
};
