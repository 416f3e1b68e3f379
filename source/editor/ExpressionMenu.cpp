#include "ExpressionMenu.h"

ExpressionMenu::ExpressionMenu()
{
    setTooltip ("Expression: where each note's pressure and slide (CC 74) go, as two extra cables.");
}

void ExpressionMenu::refresh()
{
    if (! getSettings)
        return;
    const auto routes = getSettings().routes;
    const auto text = expressionchoices::describeRoutes (routes);
    if (getButtonText() != text)
        setButtonText (text);
    if (panel != nullptr)
        panel->show (routes);
}

void ExpressionMenu::openPanel()
{
    auto* parent = getTopLevelComponent();
    if (parent == nullptr || ! getSettings)
        return;

    auto content = std::make_unique<ExpressionPanel>();
    content->onChange = [this] (expressionchoices::Route route, kelvo::ExpressionRoute to)
    {
        if (onChange && getSettings)
            onChange (expressionchoices::withRoute (getSettings(), route, to));
        refresh();
    };
    content->onGestureStart = onGestureStart;
    content->onGestureEnd = onGestureEnd;
    content->show (getSettings().routes);
    panel = content.get();
    juce::CallOutBox::launchAsynchronously (std::move (content), parent->getLocalArea (this, getLocalBounds()), parent);
}
