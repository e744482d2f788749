#include "server/dashboard_page.h"

#include "data/mask_names.h"
#include "server/dashboard_api.h"

namespace tb::server {

namespace {

// Shared by both pages.
constexpr const char* kStyle = R"css(
:root{--bg:#f6f5f1;--fg:#1d1d1b;--muted:#6b6a64;--card:#fff;--line:#dddbd3;--ev:#3f7cc0;--ex:#2e9e5b;--err:#c0503f}
*{box-sizing:border-box}
body{margin:0;padding:24px;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
main{max-width:1180px;margin:0 auto}
h1{font-size:26px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 10px}
a{color:#235c9c}
.muted{color:var(--muted)}
.card{background:var(--card);border:1px solid var(--line);border-radius:8px;padding:16px}
.figures{display:grid;grid-template-columns:repeat(auto-fit,minmax(150px,1fr));gap:12px;margin-top:16px}
.fig .n{display:block;font-size:26px;font-weight:600;font-variant-numeric:tabular-nums}
.fig .l{color:var(--muted)}
.bar{position:relative;height:22px;background:#e6e4dc;border-radius:11px;overflow:hidden;margin:18px 0 6px}
.bar div{position:absolute;left:0;top:0;bottom:0;width:0;transition:width .6s}
.bar div.some{min-width:3px}
.bar .ev{background:var(--ev)}.bar .ex{background:var(--ex)}
.sw{display:inline-block;width:12px;height:12px;border-radius:3px;vertical-align:-1px}
.sw.ev{background:var(--ev)}.sw.ex{background:var(--ex)}.sw.err{background:var(--err)}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{text-align:left;padding:6px 10px;border-bottom:1px solid var(--line)}
th{color:var(--muted);font-weight:500}td.num,th.num{text-align:right}
.gallery{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:10px}
.tile{display:block;text-decoration:none;color:inherit;background:var(--card);border:1px solid var(--line);border-radius:6px;padding:6px;text-align:center}
.tile:hover{border-color:var(--ev)}
.tile img{width:64px;height:64px;image-rendering:pixelated;background:#ddd}
.tile span{display:block;font-size:12px;color:var(--muted)}
svg text{font-size:12px;fill:var(--muted)}
.pics{display:flex;gap:24px;flex-wrap:wrap}
.pics img{width:384px;height:384px;image-rendering:pixelated;background:#ddd;border:1px solid var(--line)}
figure{margin:0}figcaption{color:var(--muted);margin-top:4px}
.warn{color:var(--err)}
)css";

constexpr const char* kStatusBody = R"html(<main>
<h1>Ход конкурса</h1>
<p class="muted">Обновлено: <span id="updated">—</span> · <span id="link">данные обновляются каждые 30 секунд</span></p>
<div class="figures">
<div class="fig card"><span class="n" id="tiles">—</span><span class="l">тайлов всего</span></div>
<div class="fig card"><span class="n" id="evaluated">—</span><span class="l">оценено</span></div>
<div class="fig card"><span class="n" id="exact">—</span><span class="l">точных (ошибка 0)</span></div>
<div class="fig card"><span class="n" id="scoreSum">—</span><span class="l">сумма ошибок</span></div>
<div class="fig card"><span class="n" id="uploads">—</span><span class="l">загрузок</span></div>
<div class="fig card"><span class="n" id="contributors">—</span><span class="l">участников</span></div>
</div>
<div class="bar" id="bar" role="img" aria-label="Доля оценённых и точных тайлов"><div class="ev" id="bar-evaluated"></div><div class="ex" id="bar-exact"></div></div>
<p class="muted"><span class="sw ev"></span> оценено <b id="pct-evaluated">—</b> · <span class="sw ex"></span> точных <b id="pct-exact">—</b></p>
<h2>Ход во времени</h2>
<div class="card"><svg id="chart" viewBox="0 0 900 280" width="100%" role="img" aria-label="Точные тайлы и сумма ошибок во времени"></svg>
<p class="muted"><span class="sw ex"></span> точных тайлов (левая шкала) · <span class="sw err"></span> сумма ошибок (правая шкала)</p></div>
<h2>Участники</h2>
<div class="card"><table id="leaders"><thead><tr><th class="num">#</th><th>Участник</th><th class="num">Тайлов</th><th class="num">Улучшений</th><th class="num">Точных</th><th>Последняя загрузка</th></tr></thead><tbody></tbody></table></div>
<h2>Нужен человек</h2>
<p class="muted">Разборы, которые скорее всего неверны: то, что разбор оставляет от тайла, не похоже на шум или палитру. Сначала самые подозрительные; <span id="suspects-note">—</span></p>
<div class="gallery" id="suspects"></div>
<h2>48 худших тайлов</h2>
<p class="muted">Слева тайл, справа лучший разбор; щелчок открывает тайл.</p>
<div class="gallery" id="worst"></div>
<h2>48 последних улучшений</h2>
<div class="gallery" id="latest"></div>
</main>
)html";

constexpr const char* kStatusScript = R"js(
"use strict";
(function(){
const $=id=>document.getElementById(id);
const NS="http://www.w3.org/2000/svg";
const fmt=n=>String(n).replace(/\B(?=(\d{3})+(?!\d))/g,"\u202f");
const pct=(a,b)=>b?(100*a/b).toFixed(1).replace(".",",")+"\u00a0%":"—";
const when=s=>{if(!s)return "—";const m=/^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)/.exec(s);return m?m[3]+"."+m[2]+"."+m[1]+" "+m[4]+":"+m[5]+" UTC":"—";};
const el=(tag,attrs,text)=>{const e=document.createElement(tag);for(const k in attrs||{})e.setAttribute(k,attrs[k]);if(text!==undefined)e.textContent=text;return e;};
const svgEl=(tag,attrs,text)=>{const e=document.createElementNS(NS,tag);for(const k in attrs)e.setAttribute(k,attrs[k]);if(text!==undefined)e.textContent=text;return e;};
const images={loaded:0,failed:0,key:"images"},suspectImages={loaded:0,failed:0,key:"suspectImages"};
function noteImage(c,ok){ok?c.loaded++:c.failed++;document.body.dataset[c.key+"Loaded"]=c.loaded;document.body.dataset[c.key+"Failed"]=c.failed;}
function showStatus(s){
  for(const k of ["tiles","evaluated","exact","scoreSum","uploads","contributors"])$(k).textContent=fmt(s[k]);
  $("updated").textContent=when(s.updated);
  for(const k of ["evaluated","exact"]){const b=$("bar-"+k);b.style.width=(100*s[k]/s.tiles)+"%";b.className=k.slice(0,2)+(s[k]?" some":"");}
  $("pct-evaluated").textContent=pct(s.evaluated,s.tiles);
  $("pct-exact").textContent=pct(s.exact,s.tiles);
}
function showLeaders(rows){
  const body=$("leaders").tBodies[0];body.textContent="";
  if(!rows.length){const tr=el("tr");tr.append(el("td",{colspan:"6",class:"muted"},"Пока никто не загружал разборы."));body.append(tr);return;}
  rows.slice(0,100).forEach((r,i)=>{const tr=el("tr");
    tr.append(el("td",{class:"num"},String(i+1)),el("td",{},r.contributor),el("td",{class:"num"},fmt(r.tilesHeld)),
      el("td",{class:"num"},fmt(r.improvements)),el("td",{class:"num"},fmt(r.exact)),el("td",{},when(r.lastUpload)));
    body.append(tr);});
}
function showChart(h){
  const svg=$("chart");svg.textContent="";
  const W=900,H=280,L=64,R=96,T=14,B=30,w=W-L-R,hh=H-T-B;
  svg.append(svgEl("rect",{x:L,y:T,width:w,height:hh,fill:"none",stroke:"#dddbd3"}));
  if(!h.length){svg.append(svgEl("text",{x:L+w/2,y:T+hh/2,"text-anchor":"middle"},"Пока нет улучшений"));return;}
  const ts=h.map(p=>Date.parse(p.time));
  const t0=ts[0],t1=ts[ts.length-1];
  const x=(i)=>L+(t1>t0?(ts[i]-t0)/(t1-t0):(h.length>1?i/(h.length-1):0.5))*w;
  const maxEx=Math.max(1,...h.map(p=>p.exact)),maxErr=Math.max(1,...h.map(p=>p.scoreSum));
  const yEx=v=>T+hh-v/maxEx*hh,yErr=v=>T+hh-v/maxErr*hh;
  const line=(id,color,y)=>{const pts=h.map((p,i)=>x(i).toFixed(1)+","+y(p).toFixed(1)).join(" ");
    svg.append(svgEl("polyline",{id:id,points:pts,fill:"none",stroke:color,"stroke-width":"2","stroke-linejoin":"round"}));
    if(h.length<=60)h.forEach((p,i)=>svg.append(svgEl("circle",{cx:x(i).toFixed(1),cy:y(p).toFixed(1),r:"2.5",fill:color})));};
  line("chart-error","#c0503f",p=>yErr(p.scoreSum));
  line("chart-exact","#2e9e5b",p=>yEx(p.exact));
  svg.append(svgEl("text",{x:L-6,y:T+10,"text-anchor":"end"},fmt(maxEx)),svgEl("text",{x:L-6,y:T+hh,"text-anchor":"end"},"0"),
    svgEl("text",{x:L+w+6,y:T+10},fmt(maxErr)),svgEl("text",{x:L+w+6,y:T+hh},"0"),
    svgEl("text",{x:L,y:H-8},when(h[0].time)),svgEl("text",{x:L+w,y:H-8,"text-anchor":"end"},when(h[h.length-1].time)));
  svg.dataset.points=h.length;
}
function tileCard(t,label,counter,cls){
  const a=el("a",{class:cls||"tile",href:"/tile/"+t.tile,title:"Тайл №"+t.tile});
  for(const kind of ["target","composite"]){const img=el("img",{alt:kind==="target"?"тайл":"разбор",width:"64",height:"64"});
    img.addEventListener("load",()=>noteImage(counter,img.naturalWidth>0));img.addEventListener("error",()=>noteImage(counter,false));
    img.src="/tile/"+t.tile+"/"+kind+".png";a.append(img);}
  a.append(el("span",{},"№"+t.tile+" · "+label));
  return a;
}
let shownGallery="";
function showGallery(g){
  const key=JSON.stringify(g);if(key===shownGallery)return;shownGallery=key;
  images.loaded=0;images.failed=0;
  for(const [id,list,label] of [["worst",g.worst,t=>"ошибка "+fmt(t.score)],["latest",g.latest,t=>fmt(t.score)+" · "+(t.holder||"")]]){
    const box=$(id);box.textContent="";
    if(!list.length)box.append(el("p",{class:"muted"},"Пока пусто."));
    list.forEach(t=>box.append(tileCard(t,label(t),images)));
  }
  document.body.dataset.images=2*(g.worst.length+g.latest.length);
}
let shownSuspects="";
function showSuspects(s){
  const note=s.needPerson?"нужен человек: "+fmt(s.needPerson)+" из "+fmt(s.judged)+" проверенных"+(s.needPerson>s.tiles.length?", показаны первые "+s.tiles.length:""):"проверено "+fmt(s.judged)+", все похожи на верные";
  $("suspects-note").textContent=note+(s.waiting?"; ещё проверяются "+fmt(s.waiting):"")+".";
  const key=JSON.stringify(s.tiles);if(key===shownSuspects)return;shownSuspects=key;
  suspectImages.loaded=0;suspectImages.failed=0;
  const box=$("suspects");box.textContent="";
  if(!s.tiles.length)box.append(el("p",{class:"muted"},"Пока пусто."));
  s.tiles.forEach(t=>box.append(tileCard(t,"подозрение "+fmt(Math.round(t.suspicion)),suspectImages,"tile suspect")));
  document.body.dataset.suspectImages=2*s.tiles.length;
}
async function getJson(u){const r=await fetch(u,{cache:"no-store"});if(!r.ok)throw new Error(u+": "+r.status);return r.json();}
async function refresh(){
  try{
    const [s,l,h,g,n]=await Promise.all(["/api/status","/api/leaderboard","/api/history?points=400","/api/gallery","/api/suspects"].map(getJson));
    showStatus(s);showLeaders(l);showChart(h);showGallery(g);showSuspects(n);
    $("link").textContent="данные обновляются каждые 30 секунд";$("link").className="";
    document.body.dataset.refreshed=String(1+Number(document.body.dataset.refreshed||0));
  }catch(e){$("link").textContent="нет связи с сервером, повторю через 30 секунд";$("link").className="warn";}
}
window.tbDashboard={refresh:refresh,images:images,suspectImages:suspectImages};
refresh();setInterval(refresh,30000);
})();
)js";

// Leaves the body element open: the caller appends the content and must close body and html. The
// title goes in as markup, so it has to be text that needs no escaping.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         title + "</title><style>" + kStyle + "</style></head>\n<body>";
}

// Neither text is escaped here, which is what lets TilePage pass a code element as the value.
// Anything that could hold an angle bracket or an ampersand has to be escaped before it gets here.
std::string Row(const std::string& name, const std::string& value) {
  return "<tr><th>" + name + "</th><td>" + value + "</td></tr>";
}

// Clockwise from the top left, not row by row: index 2 is the lower right and index 3 the lower
// left. TilePage pairs these names with the record's ranks by index, so the order matters.
constexpr const char* kQuadrantNames[4] = {"верхний левый", "верхний правый", "нижний правый",
                                           "нижний левый"};

}  // namespace

// Returns a pointer to one of two finished pages, so a request costs no page building and no copy
// of the text. The string is const because all callers share it.
std::shared_ptr<const std::string> StatusPage(bool appLink) {
  static const auto make = [](bool link) {
    std::string body = kStatusBody;
    if (link) {
      // Must match the heading in kStatusBody byte for byte, with its line break. If the two
      // drifted apart, find would return npos, the sum with the length would wrap round to a small
      // offset, and the link would land inside other markup.
      const std::string heading = "<h1>Ход конкурса</h1>\n";
      body.insert(body.find(heading) + heading.size(),
                  "<p style=\"margin:10px 0 0;font-size:16px\"><a href=\"/app/\" "
                  "style=\"font-weight:600\">Участвовать в браузере</a> — "
                  "без установки, прямо на этой странице</p>\n");
    }
    return std::make_shared<const std::string>(Head("Ход конкурса") + body + "<script>" +
                                               kStatusScript + "</script>\n</body></html>\n");
  };
  // Both variants are built on the first call, whichever is asked for, and the language makes that
  // initialisation happen once even with several threads. The order matters, since appLink is the
  // index: false picks 0, the page without the link, and true picks 1.
  static const std::shared_ptr<const std::string> pages[2] = {make(false), make(true)};
  return pages[appLink];
}

// Expects a tile number no higher than kLastTile and does no lookup of its own; everything shown
// comes from the TileBest passed in, apart from the pictures, which the browser fetches by tile
// number.
std::string TilePage(const TileBest& t) {
  const std::string n = std::to_string(t.tile);
  std::string out = Head("Тайл №" + n) + "<main>\n<p><a href=\"/status\">← Ход конкурса</a>";
  // The tile number is unsigned, so without this test tile 0 would link back to 4294967295.
  if (t.tile > 0)
    out += " · <a href=\"/tile/" + std::to_string(t.tile - 1) + "\">← №" +
           std::to_string(t.tile - 1) + "</a>";
  // The last tile gets no forward link, as the next number would name no tile.
  if (t.tile < kLastTile)
    out += " · <a href=\"/tile/" + std::to_string(t.tile + 1) + "\">№" +
           std::to_string(t.tile + 1) + " →</a>";
  out += "</p>\n<h1>Тайл №" + n + "</h1>\n<div class=\"pics\">";
  out += "<figure><img src=\"/tile/" + n +
         "/target.png\" alt=\"тайл\"><figcaption>Тайл</figcaption></figure>";
  // Without a holder there is no best to draw, so the picture is left out rather than shown as a
  // broken image.
  if (t.held())
    out += "<figure><img src=\"/tile/" + n +
           "/composite.png\" alt=\"разбор\"><figcaption>Лучший разбор</figcaption></figure>";
  out += "</div>\n";
  // This test also guards the other branch, which dereferences the holder and decodes the record;
  // neither means anything for a tile without a best.
  if (!t.held()) {
    out += "<p class=\"muted\">Для этого тайла пока нет разбора.</p>";
  } else {
    const TileRecord& r = t.record;
    // The record stores the number of layers less one, so a stored 0 is shown as one layer.
    const unsigned layers = r.layerCountIndex() + 1;
    out += "<h2>Разбор</h2><div class=\"card\"><table id=\"record\">";
    out += Row("Ошибка", std::to_string(r.score) + (r.score == 0 ? " (точно)" : ""));
    out += Row("Держатель", *t.holder);
    // Position 10 of the ISO text is the T and position 19 the Z, so 2026-12-16T04:12:00Z becomes
    // 2026-12-16 04:12:00 UTC. The first replacement swaps one character for one, which keeps the
    // second position right.
    out += Row("С", IsoTime(t.sinceMs).replace(10, 1, " ").replace(19, 1, " UTC"));
    out += Row("Слоёв", std::to_string(layers));
    out += Row("Порядок слоёв", "перестановка " + std::to_string(r.permutationIndex()));
    // Runs over one mask fewer than there are layers, as in TileJson, so a record of one layer
    // shows no mask row. The rows are numbered from 1 although the array starts at 0.
    for (unsigned k = 0; k + 1 < layers; ++k) {
      const MaskDescriptor m = r.masks[k];
      out += Row("Маска " + std::to_string(k + 1), std::string(kMaskShapeNames[m.usableShape()]) +
                                                       ", " + kMaskSetNames[m.setVariant()] + ", " +
                                                       kRotationNames[m.rotation()] + "°");
    }
    for (unsigned q = 0; q < 4; ++q)
      out += Row(std::string("Ранг, ") + kQuadrantNames[q], std::to_string(r.ranks[q]));
    // The same digits as the record field of TileJson, so the page and the API can be compared
    // directly.
    out += Row("Запись", "<code>" + RecordHex(r) + "</code>");
    out += "</table></div>";
  }
  out += "\n</main></body></html>\n";
  return out;
}

std::string ErrorPage(int status) {
  // Only 405 has a text of its own; every other status gets the wording for a missing page, so a
  // new kind of error needs its own case here.
  const std::string what =
      status == 405 ? "Здесь можно только смотреть (GET)." : "Такой страницы нет.";
  return Head(std::to_string(status)) + "<main><h1>" + std::to_string(status) + "</h1><p>" + what +
         "</p><p><a href=\"/status\">Ход конкурса</a></p></main></body></html>\n";
}

}  // namespace tb::server
