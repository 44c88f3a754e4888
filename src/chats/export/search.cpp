#include "chats/export/search.h"

namespace quarnel::chats {

void AppendJsString(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t from = 0, i;
         (i = FindByte<true, '"', '\\', '<', '>', '&', 0x7F, 0xE2>(text, from)) < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        from = i + 1;
        // U+2028 and U+2029 (E2 80 A8/A9) end a line in older JavaScript;
        // every other character that starts with E2 is left as it is.
        const bool separator = c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
        if (c == 0xE2 && !separator)
            continue;
        out.append(text, plain, i - plain);
        if (separator) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            from = i + 3;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        plain = from;
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

std::int64_t WallSeconds(const LocalTime& t)
{
    return LocalSeconds(t);
}

std::string MessageAnchor(std::string_view id, std::uint64_t place)
{
    return id.empty() ? "n" + std::to_string(place) : "m" + std::string(id);
}

void SearchChunk::Begin(std::string& out, std::string_view pageFile)
{
    out += "Q(";
    AppendJsString(out, pageFile);
    out += ",[";
}

void SearchChunk::Add(std::string& out, std::string_view sender, const LocalTime& t, std::string_view anchor,
                      std::string_view words)
{
    const bool first = times_.empty();
    auto [at, added] = senderIndex_.try_emplace(std::string(sender), senderIndex_.size());
    if (added) {
        if (at->second > 0)
            senders_ += ',';
        AppendJsString(senders_, sender);
    }
    if (!first) {
        out += ',';
        who_ += ',';
        times_ += ',';
        anchors_ += ',';
    }
    AppendJsString(out, words);
    who_ += std::to_string(at->second);
    times_ += std::to_string(WallSeconds(t));
    AppendJsString(anchors_, anchor);
}

void SearchChunk::Finish(std::string& out)
{
    out += ']';
    for (const std::string* column : {&anchors_, &times_, &who_, &senders_}) {
        out += ",[";
        out += *column;
        out += ']';
    }
    out += ");\n";
    senderIndex_.clear();
    for (std::string* column : {&senders_, &who_, &times_, &anchors_})
        column->clear();
}

// Results come conversation by conversation in the index's order, newest
// messages first; the first ones show while the rest are still looked
// through in short slices, so typing never waits for a whole account.
const std::string_view kMessageSearchScript =
    "(function(){var d=JSON.parse(document.getElementById('d').textContent),w=d.w,"
    "q=document.getElementById('q'),list=document.getElementById('r'),st=document.getElementById('s'),"
    "more=document.getElementById('more'),byPage={},chunks=[],ready=0,asked=0,cur=null,names=[],i;"
    "for(i=0;i<d.c.length;i++)names.push(d.c[i][0].toLowerCase());"
    "for(i=0;i<d.p.length;i++)byPage[d.p[i][1]]=i;"
    "function fmt(s,a){return s.replace(/\\{(\\d)\\}/g,function(m,k){return String(a[k-1]);});}"
    "function when(s){return new Date(s*1000).toISOString().slice(0,19).replace('T',' ');}"
    "function put(k,senders,who,times,ids,texts){"
    "var n=texts.length,raw=texts.join('\\u0000')+'\\u0000',low=raw.toLowerCase(),rs=new Int32Array(n+1),ls=rs,a=0,j;"
    "for(j=0;j<n;j++){rs[j]=a;a+=texts[j].length+1;}rs[n]=a;"
    "if(low.length!==raw.length){var parts=[];ls=new Int32Array(n+1);a=0;"
    "for(j=0;j<n;j++){var l=texts[j].toLowerCase();parts.push(l);ls[j]=a;a+=l.length+1;}"
    "ls[n]=a;low=parts.join('\\u0000')+'\\u0000';}"
    "var sl=[];for(j=0;j<senders.length;j++)sl.push(senders[j].toLowerCase());"
    "chunks[k]={c:d.p[k][0],url:'chats/'+d.p[k][1],senders:senders,sl:sl,who:who,times:times,ids:ids,"
    "raw:raw,low:low,rs:rs,ls:ls};"
    "while(ready<d.p.length&&chunks[ready])ready++;"
    "load();if(cur&&cur.t&&!cur.busy)step(cur);status();}"
    "window.Q=function(page,texts,ids,times,who,senders){var k=byPage[page];"
    "if(k!==undefined&&!chunks[k])put(k,senders,who,times,ids,texts);};"
    "function load(){for(;asked<d.p.length&&asked<ready+3;asked++)(function(k){"
    "var s=document.createElement('script');s.src=d.p[k][2];"
    "s.onerror=function(){if(!chunks[k])put(k,[],[],[],[],[]);};document.head.appendChild(s);})(asked);}"
    "function find(s,p){var lo=0,hi=s.length-2;while(lo<hi){var m=(lo+hi+1)>>1;if(s[m]<=p)lo=m;else hi=m-1;}"
    "return lo;}"
    "function scan(c,h){var t=c.t,n=h.who.length,all=names[h.c].indexOf(t)>=0,sm=null,mark=null,j,p;"
    "for(j=0;j<h.sl.length;j++)if(h.sl[j].indexOf(t)>=0)(sm=sm||[])[j]=1;"
    "if(!all){mark=new Uint8Array(n);for(p=h.low.indexOf(t);p>=0;){j=find(h.ls,p);mark[j]=1;"
    "p=h.low.indexOf(t,h.ls[j+1]);}}"
    "for(j=n-1;j>=0;j--)if(all||mark[j]||(sm&&sm[h.who[j]])){c.count++;"
    "if(c.hits.length<2*c.limit)c.hits.push(h,j);}}"
    "function item(h,j,t){var li=document.createElement('li'),a=document.createElement('a'),"
    "m=document.createElement('span'),b=document.createElement('span'),who=h.senders[h.who[j]],"
    "raw=h.raw.substring(h.rs[j],h.rs[j+1]-1),p=h.low.substring(h.ls[j],h.ls[j+1]-1).indexOf(t);"
    "a.href=h.url+'#'+encodeURIComponent(h.ids[j]);m.className='h';"
    "m.textContent=d.c[h.c][0]+' · '+(who?who+' · ':'')+when(h.times[j]);b.className='t';"
    "if(p<0||p>=raw.length){b.textContent=raw.length>90?raw.slice(0,90)+'…':raw;}else{"
    "var s=Math.max(0,p-30),e=Math.min(raw.length,p+t.length),z=Math.min(raw.length,e+60),k=document.createElement('mark');"
    "b.appendChild(document.createTextNode((s>0?'…':'')+raw.substring(s,p)));k.textContent=raw.substring(p,e);"
    "b.appendChild(k);b.appendChild(document.createTextNode(raw.substring(e,z)+(z<raw.length?'…':'')));}"
    "a.appendChild(m);a.appendChild(b);li.appendChild(a);return li;}"
    "function show(c){var f=document.createDocumentFragment();"
    "for(;2*c.shown<c.hits.length;c.shown++)f.appendChild(item(c.hits[2*c.shown],c.hits[2*c.shown+1],c.t));"
    "list.appendChild(f);"
    // When the first results have been painted: for the benchmark.
    "if(!c.first&&c.shown){c.first=true;requestAnimationFrame(function(){setTimeout(function(){if(c===cur)"
    "document.body.setAttribute('data-first-ms',(performance.now()-c.t0).toFixed(1));},0);});}"
    "if(!c.busy&&c.at>=d.p.length&&c.at>0&&!c.done){c.done=true;"
    "document.body.setAttribute('data-done-ms',(performance.now()-c.t0).toFixed(1));}"
    "more.hidden=c.count<=c.shown;}"
    "function step(c){if(c!==cur)return;var until=performance.now()+30;"
    "while(c.at<ready){scan(c,chunks[c.at]);c.at++;if(performance.now()>until)break;}"
    "c.busy=c.at<ready;show(c);if(c.busy)setTimeout(function(){step(c);},0);status();}"
    "function status(){var n=d.p.length,x;"
    "if(!cur||!cur.t)x=ready<n?fmt(w.loading,[ready,n]):w.ready;"
    "else{x=cur.count?fmt(w.found,[cur.count]):cur.at<n?'':w.none;if(cur.at<n)x+=fmt(w.partial,[cur.at,n]);}"
    "st.textContent=x;if(ready===n&&!document.body.hasAttribute('data-loaded')){"
    "document.body.setAttribute('data-loaded',String(n));"
    "document.body.setAttribute('data-loaded-ms',performance.now().toFixed(0));}}"
    "function begin(e,limit){var t=q.value.trim().toLowerCase();"
    "cur={t:t,at:0,hits:[],count:0,shown:0,limit:limit||200,busy:false,first:false,done:false,"
    "t0:e&&e.timeStamp?e.timeStamp:performance.now()};"
    "document.body.removeAttribute('data-first-ms');document.body.removeAttribute('data-done-ms');"
    "list.textContent='';more.hidden=true;if(t)step(cur);status();}"
    "more.addEventListener('click',function(){begin(null,cur.limit+200);});"
    "try{q.value=decodeURIComponent(location.hash.slice(1));}catch(e){}"
    "q.addEventListener('input',begin);document.body.classList.add('js');load();begin();})();";

// The conversation filter (from the address's #fragment too, so a filter
// can be linked to), a link that carries the words to the message search,
// and sorting by any column: numbers as numbers, names as the page's
// language orders them (Chinese by pinyin).
const std::string_view kIndexScript =
    "(function(){var q=document.getElementById('q'),n=document.getElementById('n'),"
    "all=document.getElementById('all'),body=document.querySelector('#list tbody'),"
    "rows=body.rows,heads=document.querySelectorAll('#list thead th[data-k]'),i;"
    "function f(){var t=q.value.trim().toLowerCase(),c=0;"
    "for(var i=0;i<rows.length;i++){var hit=!t||rows[i].cells[0].textContent.toLowerCase().indexOf(t)>=0;"
    "rows[i].hidden=!hit;if(hit)c++;}n.textContent=String(c);"
    "if(all)all.href='search.html'+(t?'#'+encodeURIComponent(q.value.trim()):'');}"
    "function key(r,col,num){var c=r.cells[col],v=c.getAttribute('data-v');if(v===null)v=c.textContent;"
    "return num?Number(v):v.toLowerCase();}"
    "function sort(th){var col=th.cellIndex,num=th.getAttribute('data-k')==='n',"
    "dir=th.getAttribute('aria-sort')==='ascending'?-1:1,list=Array.prototype.slice.call(rows);"
    "for(var j=0;j<heads.length;j++)heads[j].removeAttribute('aria-sort');"
    "th.setAttribute('aria-sort',dir>0?'ascending':'descending');"
    "list.sort(function(a,b){var x=key(a,col,num),y=key(b,col,num);"
    "return (num?(x<y?-1:x>y?1:0):x.localeCompare(y,document.documentElement.lang))*dir;});"
    "for(var k=0;k<list.length;k++)body.appendChild(list[k]);}"
    "for(i=0;i<heads.length;i++)(function(th){th.tabIndex=0;th.addEventListener('click',function(){sort(th);});"
    "th.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();sort(th);}});"
    "})(heads[i]);"
    "try{q.value=decodeURIComponent(location.hash.slice(1));}catch(e){}"
    "q.addEventListener('input',f);document.body.classList.add('js');f();})();";

} // namespace quarnel::chats
