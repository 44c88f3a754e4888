// The forgiving reader of the XML that WeChat's messages hold.
#include "chats/wechat/xml_fields.h"

#include <gtest/gtest.h>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;

TEST(MessageXml, FieldsComeOutDecodedFromForgivingInput)
{
    const XmlFields xml("wxid_a:\n<?xml version=\"1.0\"?>\n<msg><appmsg appid=\"\" sdkver='0'>"
                        "<title>a &lt;b&gt; &amp; c &#x1F600;&#26376;</title>"
                        "<des><![CDATA[<raw> & ]]>tail</des><url>https://x/?a=1&amp;b=2</url>"
                        "<refermsg><content>inner</content></refermsg>"
                        "<!-- <title>not this</title> -->"
                        "</appmsg><location x=\"39.9\" label=\"A &quot;B&quot;\"/><open>unclosed");
    EXPECT_EQ(xml.Text("msg/appmsg/title"), "a <b> & c 😀月");
    EXPECT_EQ(xml.Text("msg/appmsg/des"), "<raw> & tail");
    EXPECT_EQ(xml.Text("msg/appmsg/url"), "https://x/?a=1&b=2");
    EXPECT_EQ(xml.Text("msg/appmsg/refermsg/content"), "inner");
    EXPECT_EQ(xml.Attr("msg/appmsg", "sdkver"), "0");
    EXPECT_EQ(xml.Attr("msg/location", "x"), "39.9");
    EXPECT_EQ(xml.Attr("msg/location", "label"), "A \"B\"");
    EXPECT_EQ(xml.Text("msg/open"), "unclosed");
    EXPECT_EQ(xml.Text("msg/missing"), "");
    EXPECT_EQ(xml.Attr("msg/location", "missing"), "");
    EXPECT_FALSE(xml.Has("msg/appmsg/title/x"));

    // Entities stay what they are: nothing is fetched or expanded.
    const XmlFields dtd("<!DOCTYPE msg [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><msg>&e;&#0;&#xD800;</msg>");
    EXPECT_EQ(dtd.Text("msg"), "&e;\xEF\xBF\xBD\xEF\xBF\xBD");

    // Deep or huge input is cut, not followed without end.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    const XmlFields big(deep);
    EXPECT_FALSE(big.Has("x"));
}

} // namespace
} // namespace quarnel::test
