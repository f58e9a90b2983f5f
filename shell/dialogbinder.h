// The working copies of an option dialog and the controls bound to them.
// Binding a setting copies its live value; a control changes only the copy;
// Commit writes, in the order the settings were bound, each copy that differs
// from its live value, hands the host its options and then runs that
// setting's follow-up. Flag words are
// copied and compared whole, with single bits bound to check boxes.
#pragma once
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

#include "help.h"
#include "hostsettings.h"
#include "controlids.h"
#include "settings.h"

// A number field: a decimal integer with spin buttons and a range. Typed
// text outside the range is taken and clamped when the field commits (on
// losing the focus or on Return), never while it is being typed.
class NumberField : public QSpinBox {
public:
    NumberField(int lo, int hi, QWidget *parent = nullptr) : QSpinBox(parent)
    {
        setRange(lo, hi);
        setKeyboardTracking(false);
    }

protected:
    QValidator::State validate(QString &text, int &) const override
    {
        if (text.isEmpty() || text == "-")
            return QValidator::Intermediate;
        bool ok = false;
        text.toLongLong(&ok);
        return ok ? QValidator::Acceptable : QValidator::Invalid;
    }
    int valueFromText(const QString &text) const override
    {
        const long long v = text.toLongLong();
        return static_cast<int>(std::clamp<long long>(v, minimum(), maximum()));
    }
};

// How a text setting compares: an empty text becomes `emptyAs`;
// `ignoreCase` compares without letter case.
struct TextRule {
    const char *emptyAs = nullptr;
    bool ignoreCase = false;
};

class DialogBinder {
public:
    // A nested dialog binds its parent's copies with writeSettings false:
    // its Commit only hands the values back.
    explicit DialogBinder(bool writeSettings = true) : write_(writeSettings) {}

    // Runs after every change a control makes (enable rules, previews).
    std::function<void()> onChange;

    // --- Settings, in commit order ---
    int &Int(SettingId key, int &live, std::function<void()> after = {})
    {
        return add(key, [&live] { return live; }, [&live](int v) { live = v; }, std::move(after)).value;
    }
    int &Bool(SettingId key, bool &live, std::function<void()> after = {})
    {
        return add(key, [&live] { return live ? 1 : 0; }, [&live](int v) { live = v != 0; }, std::move(after))
            .value;
    }
    std::string &Text(SettingId key, char *live, std::size_t size, TextRule rule = {},
                      std::function<void()> after = {})
    {
        Setting &s = add(key, nullptr, nullptr, std::move(after));
        s.textLive = live;
        s.textSize = size;
        s.rule = rule;
        s.text = live;
        return s.text;
    }

    int &copy(SettingId key) { return find(key)->value; }
    std::string &text(SettingId key) { return find(key)->text; }
    bool differs(SettingId key) const { return differs(*find(key)); }
    bool anyDiffers() const
    {
        for (const Setting &s : settings_)
            if (differs(s))
                return true;
        return false;
    }

    // The focused field commits as it would on losing the focus.
    void CommitFocusedField(QWidget *dialog)
    {
        QWidget *w = dialog->focusWidget();
        for (; w && w != dialog; w = w->parentWidget()) {
            if (auto *field = qobject_cast<QSpinBox *>(w)) {
                field->interpretText();
                return;
            }
            if (auto *line = qobject_cast<QLineEdit *>(w)) {
                emit line->editingFinished();
                return;
            }
        }
    }

    // Writes every changed copy; the keys written, in order.
    std::vector<std::string> Commit()
    {
        std::vector<std::string> written;
        for (Setting &s : settings_) {
            if (!differs(s))
                continue;
            if (s.textLive) {
                std::snprintf(s.textLive, s.textSize, "%s", effective(s).c_str());
                HostSettings_Apply();
                if (write_)
                    WriteSettingString(s.key, s.textLive);
            } else {
                s.set(s.value);
                HostSettings_Apply();
                if (write_)
                    WriteSettingInt(s.key, s.value);
            }
            written.push_back(Setting_Name(s.key));
            if (s.after)
                s.after();
        }
        return written;
    }

    // --- Controls: one line each ---
    // A check box on the whole value (0/1), or on one bit of a flag word.
    void check(QAbstractButton *box, SettingId key, int bit = 0, std::function<void()> after = {})
    {
        int *v = &copy(key);
        shows_.push_back([box, v, bit] { box->setChecked(bit ? (*v & bit) != 0 : *v != 0); });
        QObject::connect(box, &QAbstractButton::toggled, box, [this, v, bit, after](bool on) {
            *v = bit ? (on ? *v | bit : *v & ~bit) : on;
            changed(after);
        });
    }
    void number(QSpinBox *field, SettingId key, std::function<void()> after = {})
    {
        int *v = &copy(key);
        shows_.push_back([field, v] { field->setValue(*v); });
        QObject::connect(field, &QSpinBox::valueChanged, field, [this, v, after](int n) {
            *v = n;
            changed(after);
        });
    }
    // Item i stands for `values[i]` in the bits `mask` of the copy; a copy
    // matching no item shows item `fallback`.
    void choice(QComboBox *box, SettingId key, std::vector<int> values, int mask = ~0, int fallback = 0,
                std::function<void()> after = {})
    {
        int *v = &copy(key);
        shows_.push_back([box, v, values, mask, fallback] {
            int shown = fallback;
            for (std::size_t i = 0; i < values.size(); i++)
                if ((*v & mask) == values[i]) {
                    shown = static_cast<int>(i);
                    break;
                }
            box->setCurrentIndex(shown);
        });
        QObject::connect(box, &QComboBox::activated, box, [this, v, values, mask, after](int i) {
            if (i < 0 || i >= static_cast<int>(values.size()))
                return;
            *v = (*v & ~mask) | values[static_cast<std::size_t>(i)];
            changed(after);
        });
    }
    void slider(QSlider *bar, SettingId key, int offset, std::function<void()> after = {})
    {
        int *v = &copy(key);
        shows_.push_back([bar, v, offset] { bar->setValue(*v + offset); });
        QObject::connect(bar, &QSlider::valueChanged, bar, [this, v, offset, after](int n) {
            *v = n - offset;
            changed(after);
        });
    }
    void line(QLineEdit *edit, SettingId key, std::function<void()> after = {})
    {
        Setting *s = find(key);
        if (s->textSize)
            edit->setMaxLength(static_cast<int>(s->textSize) - 1);
        shows_.push_back([edit, s] { edit->setText(QString::fromStdString(s->text)); });
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit, s, after] {
            std::string now = edit->text().toStdString();
            if (now == s->text)
                return;
            s->text = now;
            changed(after);
        });
    }

    // Shows every copy in its controls, without change notifications.
    void Show()
    {
        showing_ = true;
        for (auto &show : shows_)
            show();
        showing_ = false;
    }

private:
    struct Setting {
        SettingId key;
        std::function<int()> get;
        std::function<void(int)> set;
        std::function<void()> after;
        int value = 0;
        std::string text;
        char *textLive = nullptr;
        std::size_t textSize = 0;
        TextRule rule;
    };

    Setting &add(SettingId key, std::function<int()> get, std::function<void(int)> set,
                 std::function<void()> after)
    {
        Setting &s = settings_.emplace_back();
        s.key = key;
        s.get = std::move(get);
        s.set = std::move(set);
        s.after = std::move(after);
        if (s.get)
            s.value = s.get();
        return s;
    }
    Setting *find(SettingId key)
    {
        for (Setting &s : settings_)
            if (s.key == key)
                return &s;
        return nullptr;
    }
    const Setting *find(SettingId key) const { return const_cast<DialogBinder *>(this)->find(key); }
    static std::string effective(const Setting &s)
    {
        return s.text.empty() && s.rule.emptyAs ? s.rule.emptyAs : s.text;
    }
    static bool differs(const Setting &s)
    {
        if (!s.textLive)
            return s.value != s.get();
        const std::string now = effective(s);
        return s.rule.ignoreCase ? strcasecmp(now.c_str(), s.textLive) != 0 : now != s.textLive;
    }
    void changed(const std::function<void()> &after)
    {
        if (showing_)
            return;
        if (after)
            after();
        if (onChange)
            onChange();
    }

    bool write_;
    bool showing_ = false;
    std::deque<Setting> settings_;   // a deque keeps the copies' addresses stable
    std::vector<std::function<void()>> shows_;
};

// Every control carries its control number as its object name, which is how
// tests find it.
template <class W> W *DLG_Numbered(W *widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

// A control built with DLG_Numbered, found again by its name.
template <class W = QWidget> W *DLG_Control(const QObject *dialog, ControlId id)
{
    return dialog->findChild<W *>(QString::number(id));
}

inline QComboBox *DLG_ComboBox(QWidget *parent, int id, std::initializer_list<const char *> items)
{
    auto *box = DLG_Numbered(new QComboBox(parent), id);
    for (const char *item : items)
        box->addItem(item);
    return box;
}

inline QCheckBox *DLG_CheckBox(QWidget *parent, int id, const char *text)
{
    return DLG_Numbered(new QCheckBox(text, parent), id);
}

// Runs a dialog, with its help page on F1 and a Help button; a test hook
// may close it instead (a result other than -1 skips exec()).
inline int DLG_Run(QDialog &dialog, int (*hook)(QDialog &))
{
    HELP_Attach(dialog);
    HELP_FitTitle(dialog);
    int result = hook ? hook(dialog) : -1;
    return result == -1 ? dialog.exec() : result;
}
