// Table bodies drawn from records. Each row belongs to a record's key and is
// kept from one drawing to the next: only changed cells are written, and a
// row moves only when its place changes, so that a button someone has
// tabbed to keeps the focus while events keep arriving.
//
// A cell is text (set as text, never as markup: records come from the
// front), { text, num, title } or { button: { label, ariaLabel, disabled, data } }.

const rowsOf = new WeakMap();  // tbody -> Map(key -> tr)

export function renderRows(tbody, items, { key, cells, rowClass }) {
  let rows = rowsOf.get(tbody);
  if (!rows) {
    rows = new Map();
    rowsOf.set(tbody, rows);
  }
  const wanted = new Map();
  for (const item of items) wanted.set(key(item), item);
  // Rows that go are removed first, so that none of them sits in front of a
  // kept row and forces it to move.
  for (const [k, tr] of rows) {
    if (!wanted.has(k)) {
      tr.remove();
      rows.delete(k);
    }
  }
  let position = 0;
  for (const [k, item] of wanted) {
    let tr = rows.get(k);
    if (!tr) {
      tr = document.createElement('tr');
      rows.set(k, tr);
    }
    const rowClassName = rowClass ? rowClass(item) : '';
    if (tr.className !== rowClassName) tr.className = rowClassName;
    fillCells(tr, cells(item));
    const at = tbody.children[position] ?? null;
    if (at !== tr) tbody.insertBefore(tr, at);
    position++;
  }
}

function fillCells(tr, cells) {
  while (tr.cells.length < cells.length) tr.appendChild(document.createElement('td'));
  while (tr.cells.length > cells.length) tr.lastChild.remove();
  cells.forEach((content, i) => fillCell(tr.cells[i], content));
}

function fillCell(td, content) {
  const cell = content !== null && typeof content === 'object' ? content : { text: content ?? '' };
  const className = [cell.num ? 'num' : '', cell.className ?? ''].join(' ').trim();
  if (td.className !== className) td.className = className;
  const title = cell.title ?? '';
  if (td.title !== title) td.title = title;
  if (cell.button) {
    let button = td.firstElementChild;
    if (!button || button.tagName !== 'BUTTON') {
      button = document.createElement('button');
      button.type = 'button';
      td.replaceChildren(button);
    }
    const b = cell.button;
    if (button.textContent !== b.label) button.textContent = b.label;
    if (button.getAttribute('aria-label') !== b.ariaLabel) button.setAttribute('aria-label', b.ariaLabel);
    if (button.disabled !== Boolean(b.disabled)) button.disabled = Boolean(b.disabled);
    for (const [name, value] of Object.entries(b.data ?? {})) {
      if (button.dataset[name] !== value) button.dataset[name] = value;
    }
    if (b.className && button.className !== b.className) button.className = b.className;
    return;
  }
  const text = String(cell.text ?? '');
  if (td.firstElementChild || td.textContent !== text) td.textContent = text;
}

// The body of the table with this id.
export function bodyOf(tableId) {
  return document.getElementById(tableId).tBodies[0];
}
