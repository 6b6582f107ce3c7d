/*
 * Installs a Qt accessibility factory that describes custom widgets by what they show. For each
 * widget the factory checks, in order, for a slider carrying a SliderReading, then a button marked
 * with the chosen property, then a widget implementing PaintedAccessible; a progress-bar role also
 * gets a value interface. The public helpers attach the marker or the reading, install the factory
 * once, and drop any interface already cached for the widget so the next query goes through the
 * factory. setChosen and the announce functions send the state, name and value events that
 * accessibility clients listen for. symbolMeaning gives spoken words for symbol names.
 */
#include "kit/PaintedAccessibility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <cmath>


namespace talonby::app {

namespace {

// A widget that is read as one text or one symbol: its painted name when no accessible name is
// set on it.
class PaintedInterface : public QAccessibleWidget {
public:
    // painted_ is the widget itself seen as PaintedAccessible, so the reference lives as long as
    // the widget. The role is read once, at construction.
    PaintedInterface(QWidget* widget, const PaintedAccessible& painted)
        : QAccessibleWidget(widget, painted.paintedRole()), painted_(painted) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString set = widget()->accessibleName();
            // A name set on the widget wins; only an empty one falls back to the painted name.
            return set.isEmpty() ? painted_.paintedName() : set;
        }
        return QAccessibleWidget::text(t);
    }

protected:
    const PaintedAccessible& painted_;
};

// A bar: its value in per cent.
class ProgressBarInterface : public PaintedInterface, public QAccessibleValueInterface {
public:
    using PaintedInterface::PaintedInterface;

    // Without this cast, a client asking for the value interface would get none.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return PaintedInterface::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        // Example: 42.6 per cent reads "43%".
        if (t == QAccessible::Value) return QString::number(std::lround(percent())) + QLatin1Char('%');
        return PaintedInterface::text(t);
    }
    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant&) override {}  // the run sets it, never the user
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    // An empty paintedPercent reads as 0.
    double percent() const { return painted_.paintedPercent().value_or(0.0); }
};

// A valid property marks a button as an option of a choice; its value says whether the option is
// chosen.
constexpr const char* chosenProperty = "accessibleChoiceChosen";

// `text` without its mnemonic marks: "&&" reads as "&", a single "&" not at all.
QString withoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Example: "Save && Exit" gives "Save & Exit" and "&Open" gives "Open". A trailing "&" has
        // nothing after it and is kept.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// One option of a single choice: a radio button, checkable, checked while it is the chosen one.
// It is named by its accessible name or else its text, and pressed as the button is.
class ChoiceInterface : public QAccessibleWidget {
public:
    explicit ChoiceInterface(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // Only when the base class gives no name does the button text stand in.
        if (t == QAccessible::Name && own.isEmpty()) return withoutMnemonic(button()->text());
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // Checked comes from the chosen property, not from the button's own checked state.
        s.checked = button()->property(chosenProperty).toBool();
        s.pressed = button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        // A disabled button ignores the press.
        if (widget()->isEnabled()) button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
};

// What a slider read as its shown value holds: how to read a position.
class SliderReading : public QObject {
public:
    // readingOf finds the reading by this object name among the slider's direct children. As the
    // slider's child, the reading is deleted with it.
    static constexpr const char* name = "sliderReading";
    SliderReading(QAbstractSlider* slider, std::function<double(int)> value, std::function<QString(int)> text)
        : QObject(slider), value(std::move(value)), text(std::move(text)) {
        setObjectName(QLatin1String(name));
    }
    const std::function<double(int)> value;
    const std::function<QString(int)> text;
};

const SliderReading* readingOf(const QAbstractSlider* slider) {
    return slider->findChild<const SliderReading*>(QLatin1String(SliderReading::name), Qt::FindDirectChildrenOnly);
}

// A slider whose value is read as the window shows it.
class ReadSliderInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ReadSliderInterface(QAbstractSlider* slider, const SliderReading& reading)
        : QAccessibleWidget(slider, QAccessible::Slider), reading_(reading) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return reading_.text(slider()->value());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return reading_.value(slider()->value()); }
    // Scans every position for the reading nearest the target, so the cost grows with the range. A
    // strict < keeps the lower position on a tie: readings 1, 2, 4 and a target of 3 pick position
    // 1.
    void setCurrentValue(const QVariant& wanted) override {
        const double target = wanted.toDouble();
        int best = slider()->minimum();
        for (int p = slider()->minimum(); p <= slider()->maximum(); ++p)
            if (std::abs(reading_.value(p) - target) < std::abs(reading_.value(best) - target)) best = p;
        slider()->setValue(best);
    }
    QVariant maximumValue() const override { return reading_.value(slider()->maximum()); }
    QVariant minimumValue() const override { return reading_.value(slider()->minimum()); }
    QVariant minimumStepSize() const override { return 0.0; }  // the steps of the values are not even

private:
    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(object()); }
    const SliderReading& reading_;
};

// A null return lets Qt fall back to its own interface for the widget.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
        if (const SliderReading* reading = readingOf(slider)) return new ReadSliderInterface(slider, *reading);
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->property(chosenProperty).isValid())
        return new ChoiceInterface(button);
    const auto* painted = dynamic_cast<const PaintedAccessible*>(widget);
    if (!painted) return nullptr;
    if (painted->paintedRole() == QAccessible::ProgressBar) return new ProgressBarInterface(widget, *painted);
    return new PaintedInterface(widget, *painted);
}

}  // namespace

void installPaintedAccessibility() {
    // The static initialiser runs once, so the factory is installed a single time however often
    // this is called.
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

QString symbolMeaning(const QString& name) {
    static const QHash<QString, QString> meanings{
        {QStringLiteral("pause"), QStringLiteral("Paused")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("Confirmed")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("Warning")},
        {QStringLiteral("circle"), QStringLiteral("Not selected")},
        {QStringLiteral("circle.fill"), QStringLiteral("Selected")},
        {QStringLiteral("square"), QStringLiteral("Not ticked")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("Ticked")},
        {QStringLiteral("gearshape"), QStringLiteral("Settings")},
        {QStringLiteral("lock.shield"), QStringLiteral("Private")},
        {QStringLiteral("mappin.slash"), QStringLiteral("No location")},
        {QStringLiteral("cpu"), QStringLiteral("Processor")},
        {QStringLiteral("heart"), QStringLiteral("Thanks")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("Search")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("Review list")},
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Photographs")},
        {QStringLiteral("shippingbox"), QStringLiteral("Component")},
    };
    // A name that is not in the table gives an empty string.
    return meanings.value(name);
}

void presentAsChoice(QAbstractButton* button) {
    installPaintedAccessibility();
    if (button->property(chosenProperty).isValid()) return;
    // Setting false already makes the property valid, which is what the factory checks for.
    button->setProperty(chosenProperty, false);
    // A button announces its text while it is built, and the interface made then is a plain
    // button's: it is let go, so that the next one asked for is the choice's.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
    // The property is set before this query, so an interface made by the query already comes from
    // the factory as a choice and is kept. Only a cached plain button's interface is deleted.
    if (made && made->role() != QAccessible::RadioButton)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setChosen(QAbstractButton* button, bool chosen) {
    // An unchanged value sends no event.
    if (button->property(chosenProperty).toBool() == chosen) return;
    button->setProperty(chosenProperty, chosen);
    QAccessible::State changed;
    // The event marks only the checked state as changed.
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void readSliderAs(QAbstractSlider* slider, std::function<double(int)> value, std::function<QString(int)> text) {
    installPaintedAccessibility();
    if (readingOf(slider)) return;
    // The reading is attached before the query, so any interface the query makes is already a
    // ReadSliderInterface.
    new SliderReading(slider, std::move(value), std::move(text));
    // An interface made before is the plain slider's: it is let go, so that the next one asked for
    // reads the shown value.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(slider);
    if (made && !dynamic_cast<ReadSliderInterface*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

bool isChosen(const QAbstractButton* button) { return button->property(chosenProperty).toBool(); }

bool isChosenProperty(const QByteArray& name) { return name == chosenProperty; }

void announceNameChange(QWidget* widget) {
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void announceValueChange(QWidget* widget, double value) {
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

}  // namespace talonby::app
